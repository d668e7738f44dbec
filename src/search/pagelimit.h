#pragma once

#include <QString>
#include <QStringList>
#include <QtGlobal>
#include <utility>

// The calls of the search client with the most bytes a reply may hold, which the searches
// choose for each kind of reply. The client takes the limit with the call where it has that
// parameter (getEachInOrder(urls, take, limit), and the same on get() and getInOrder());
// otherwise it is set on the client right before the call. Either way each request keeps
// the limit it started with, so a search started inside another (from the event pump)
// cannot change it for the outer one's requests.

template <typename Client>
QString get_page(Client& client, const QString& url, qint64 limit) {
  if constexpr (requires { client.get(url, limit); }) {
    return client.get(url, limit);
  } else {
    client.setPageLimit(limit);
    return client.get(url);
  }
}

template <typename Client, typename Take>
void get_pages_in_order(Client& client, const QStringList& urls, Take&& take, qint64 limit) {
  if constexpr (requires { client.getInOrder(urls, take, limit); }) {
    client.getInOrder(urls, std::forward<Take>(take), limit);
  } else {
    client.setPageLimit(limit);
    client.getInOrder(urls, std::forward<Take>(take));
  }
}

template <typename Client, typename Take>
void get_each_in_order(Client& client, const QStringList& urls, Take&& take, qint64 limit) {
  if constexpr (requires { client.getEachInOrder(urls, take, limit); }) {
    client.getEachInOrder(urls, std::forward<Take>(take), limit);
  } else {
    client.setPageLimit(limit);
    client.getEachInOrder(urls, std::forward<Take>(take));
  }
}
