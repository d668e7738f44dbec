#pragma once

// What the song search tests share: a working folder of their own, a window whose outside
// sites are one loopback server, and the look of a window whose search has ended.

#include <gtest/gtest.h>

#include <QByteArray>
#include <QDir>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <functional>
#include <memory>

#include "app/form1.h"
#include "loopback/loopbackserver.h"
#include "platform/gifanimator.h"
#include "platform/httpclient.h"
#include "platform/paintedlistbox.h"
#include "support/fakes.h"

// The process's working folder is a new, empty temporary folder for the life of the object
// (downloads and playlists land there), and the one before afterwards.
class ScopedWorkingFolder {
 public:
  ScopedWorkingFolder() : previous_(QDir::currentPath()) {
    if (dir_.isValid()) QDir::setCurrent(dir_.path());
  }
  ~ScopedWorkingFolder() { QDir::setCurrent(previous_); }
  ScopedWorkingFolder(const ScopedWorkingFolder&) = delete;
  ScopedWorkingFolder& operator=(const ScopedWorkingFolder&) = delete;

  bool isValid() const { return dir_.isValid(); }
  QString path() const { return dir_.path(); }
  QString filePath(const QString& name) const { return dir_.filePath(name); }

 private:
  QTemporaryDir dir_;
  QString previous_;
};

// A search whose command has returned: the list and its addresses in step, the list shown,
// the busy animation hidden and stopped.
inline void expect_idle(TForm1& form) {
  EXPECT_EQ(form.ListBox->count(), form.result_urls.size());
  EXPECT_FALSE(form.ListBox->isHidden());
  EXPECT_TRUE(form.gifloader->isHidden());
  EXPECT_FALSE(form.gifloader->isAnimating());
}

// A window with every outside site on one loopback server, a scripted player and scripted
// dialogs.
class SearchWindowTest : public ::testing::Test {
 protected:
  void SetUp() override { form = window(sites_at(server.host())); }

  // A new window on these settings, sharing the dialogs; player is its player.
  std::unique_ptr<TForm1> window(const Settings& settings) {
    auto fake = std::make_unique<FakePlayer>();
    player = fake.get();
    return std::make_unique<TForm1>(settings, std::move(fake), dialogs);
  }

  // The targets the server was asked for, in the order the requests came.
  QStringList targets() const {
    QStringList list;
    for (const auto& request : server.requests()) list.append(QString::fromUtf8(request.target));
    return list;
  }

  LoopbackServer server;
  std::shared_ptr<ScriptedDialogs> dialogs = std::make_shared<ScriptedDialogs>();
  FakePlayer* player = nullptr;
  std::unique_ptr<TForm1> form;
};

// A page of head, then entry(0), entry(1), ... as many as fit, then tail, padded with blanks
// to exactly the client's page limit: the largest page a site can send.
inline QByteArray page_at_limit(const QByteArray& head, const std::function<QByteArray(int)>& entry,
                                const QByteArray& tail) {
  const qsizetype limit = HttpClient::kDefaultPageLimit;
  QByteArray page = head;
  page.reserve(limit);
  for (int i = 0;; ++i) {
    const QByteArray next = entry(i);
    if (page.size() + next.size() + tail.size() > limit) break;
    page += next;
  }
  page += tail;
  page += QByteArray(limit - page.size(), ' ');
  return page;
}

// A Dilandau result page at the page limit, after these page links: entries of artist "A",
// title "T" and the address prefix + their number from 0.
inline QByteArray dilandau_page_at_limit(const QByteArray& prefix, const QByteArray& links = {}) {
  return page_at_limit(
      links + "<script>var playlist = [",
      [&prefix](int i) {
        return "{ artist : \"A\", title : \"T\", file : \"" + prefix + QByteArray::number(i) + "\" },";
      },
      ",];</script>");
}

// An MP3Skull result page at the page limit: blocks named by their number from 0, each
// with the address prefix + that number.
inline QByteArray mp3skull_page_at_limit(const QByteArray& prefix) {
  return page_at_limit(
      "<html>",
      [&prefix](int i) {
        const QByteArray n = QByteArray::number(i);
        return "<!-- info mp3 here --><div style=\"font-size:15px;\"><b>" + n +
               "</b><div style=\"float:left;\"><a href=\"" + prefix + n + "\" rel=";
      },
      "</html>");
}
