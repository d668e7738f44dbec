#include <gtest/gtest.h>

#include <QString>
#include <QStringList>
#include <functional>

#include "search/pagelimit.h"

namespace {

// A client that takes the limit with each call, and one that takes it only as a setting;
// each notes the limit every request would start with.
struct PerCallClient {
  QList<qint64> limits;
  QString get(const QString&, qint64 limit = 0) {
    limits.append(limit);
    return QStringLiteral("page");
  }
  void getInOrder(const QStringList& urls, const std::function<void(int, const QString&)>& take, qint64 limit = 0) {
    for (int i = 0; i < urls.size(); ++i) limits.append(limit);
    for (int i = 0; i < urls.size(); ++i) take(i, urls[i]);
  }
  void getEachInOrder(const QStringList& urls, const std::function<void(int, const QString&)>& take, qint64 limit = 0) {
    getInOrder(urls, take, limit);
  }
};

struct SettingClient {
  QList<qint64> limits;
  qint64 setting = 32;
  void setPageLimit(qint64 bytes) { setting = bytes; }
  QString get(const QString&) {
    limits.append(setting);
    return QStringLiteral("page");
  }
  // As the real client does, every request of the call starts before the first take.
  void getInOrder(const QStringList& urls, const std::function<void(int, const QString&)>& take) {
    for (int i = 0; i < urls.size(); ++i) limits.append(setting);
    for (int i = 0; i < urls.size(); ++i) take(i, urls[i]);
  }
  void getEachInOrder(const QStringList& urls, const std::function<void(int, const QString&)>& take) {
    getInOrder(urls, take);
  }
};

// Every request of a call starts with the limit the call names, whichever way the client
// takes it; a call made from inside another's take does not change the outer one's.
template <typename Client>
QList<qint64> limits_of_nested_calls() {
  Client client;
  EXPECT_EQ(get_page(client, QStringLiteral("a"), 1), QStringLiteral("page"));
  QStringList taken;
  get_pages_in_order(
      client, {QStringLiteral("b"), QStringLiteral("c")},
      [&](int index, const QString& url) {
        taken.append(url);
        if (index == 0)
          get_each_in_order(
              client, {QStringLiteral("d")}, [&](int, const QString& u) { taken.append(u); }, 3);
      },
      2);
  EXPECT_EQ(taken, (QStringList{QStringLiteral("b"), QStringLiteral("d"), QStringLiteral("c")}));
  return client.limits;
}

TEST(PageLimit, EveryRequestStartsWithTheLimitItsCallNames) {
  EXPECT_EQ(limits_of_nested_calls<PerCallClient>(), (QList<qint64>{1, 2, 2, 3}));
  EXPECT_EQ(limits_of_nested_calls<SettingClient>(), (QList<qint64>{1, 2, 2, 3}));
}

}  // namespace
