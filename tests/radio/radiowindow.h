#pragma once

#include <gtest/gtest.h>

#include <QList>
#include <QMap>
#include <functional>
#include <ostream>

#include "app/form1.h"
#include "loopback/loopbackserver.h"
#include "platform/gifanimator.h"
#include "platform/paintedlistbox.h"
#include "radio/radiostate.h"
#include "support/enumnames.h"
#include "support/loopbackwindow.h"

// A directory's name in test names and failure messages. The printer stands beside the enum, in
// the global namespace, where GoogleTest looks for it.
inline const char* directory_name(StationDirectory d) {
  using enum StationDirectory;
  return name_of(d,
                 {{Shoutcast, "Shoutcast"}, {RadioBrowser, "RadioBrowser"}, {Icecast, "Icecast"}, {SomaFm, "SomaFm"}});
}
inline void PrintTo(StationDirectory d, std::ostream* os) { *os << directory_name(d); }

// The main window in radio mode, every station site on the loopback server. Every request
// is answered from `pages` (404 for a target not in it), after `requested` has seen it.
class RadioWindowTest : public LoopbackWindowTest {
 protected:
  void SetUp() override {
    LoopbackWindowTest::SetUp();
    form->show();
    form->radiobuttonClick();
    server.setFallback([this](const LoopbackServer::Request& request) {
      requested(request);
      LoopbackServer::Reply missing;
      missing.status = 404;
      return pages.value(request.target, missing);
    });
  }

  // Called on every request before it is answered: notes whether the window was busy then,
  // and hands the request to `on_request`.
  virtual void requested(const LoopbackServer::Request& request) {
    busy_at_request.append(busy());
    if (on_request) on_request(request);
  }

  bool busy() const {
    return form->radiobox->isHidden() && !form->gifloader->isHidden() && form->gifloader->isAnimating();
  }

  // The targets of the requests received so far, in order.
  QList<QByteArray> targets() const {
    QList<QByteArray> all;
    for (const auto& request : server.requests()) all.append(request.target);
    return all;
  }

  QMap<QByteArray, LoopbackServer::Reply> pages;
  QList<bool> busy_at_request;
  std::function<void(const LoopbackServer::Request&)> on_request;
};
