#pragma once

#include <QIODevice>
#include <QString>
#include <QStringList>
#include <functional>

#include "platform/httpclient.h"

// What the network module (narlo-network.so) carries out for HttpClient, as the module hands
// it over: one table, so the program needs no symbol of the module at link time.
struct HttpClient::Operations {
  QString (HttpClient::*get)(const QString& url);
  void (HttpClient::*getInOrder)(const QStringList& urls, const std::function<void(int, const QString&)>& take);
  void (HttpClient::*getEachInOrder)(const QStringList& urls,
                                     const std::function<void(int, const HttpClient::PageBytes&)>& take);
  void (HttpClient::*getToFile)(const QString& url, QIODevice& file);
  QStringList (HttpClient::*lookupService)(const QString& name);
  void (HttpClient::*disconnectAll)();
  void (HttpClient::*shutDown)();
};
