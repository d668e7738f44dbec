#include "platform/httpclient.h"

#include <QNetworkAccessManager>

HttpClient::HttpClient(QObject* parent) : QObject(parent), manager_(new QNetworkAccessManager(this)) {}

HttpClient::~HttpClient() = default;

QString HttpClient::get(const QString&) { throw HttpError("not implemented"); }

void HttpClient::getInOrder(const QStringList&, const std::function<void(int, const QString&)>&) {
  throw HttpError("not implemented");
}

void HttpClient::getToFile(const QString&, QIODevice&) { throw HttpError("not implemented"); }

void HttpClient::disconnect() {}
