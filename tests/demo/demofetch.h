#pragma once

#include <QByteArray>
#include <QList>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTest>
#include <QUrl>
#include <memory>

// One plain GET against the demo sites, waited for while the event loop (and so the server
// in this process) runs.
struct Fetched {
  int status = 0;
  QByteArray body;
  QList<QNetworkReply::RawHeaderPair> headers;
  QByteArray header(const QByteArray& name) const {
    for (const auto& [key, value] : headers)
      if (key.compare(name, Qt::CaseInsensitive) == 0) return value;
    return {};
  }
};

inline Fetched fetch(const QString& url, const QList<QPair<QByteArray, QByteArray>>& extra = {}) {
  QNetworkAccessManager manager;
  QNetworkRequest request{QUrl(url)};
  for (const auto& [name, value] : extra) request.setRawHeader(name, value);
  std::unique_ptr<QNetworkReply> reply(manager.get(request));
  if (!QTest::qWaitFor([&] { return reply->isFinished(); }, 30000)) return {};
  Fetched out;
  out.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
  out.body = reply->readAll();
  out.headers = reply->rawHeaderPairs();
  return out;
}
