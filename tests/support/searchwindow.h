#pragma once

// What the song search tests add to the window on loopback sites (loopbackwindow.h): the
// look of a window whose search has ended, a window on other settings, and what the server
// was asked for (the pages they serve are in searchpages.h).

#include <gtest/gtest.h>

#include <QString>
#include <QStringList>
#include <memory>

#include "app/form1.h"
#include "platform/gifanimator.h"
#include "platform/paintedlistbox.h"
#include "support/fakes.h"
#include "support/loopbackwindow.h"
#include "support/searchpages.h"

// A search whose command has returned: the list and its addresses in step, the list shown,
// the busy animation hidden and stopped.
inline void expect_idle(TForm1& form) {
  EXPECT_EQ(form.ListBox->count(), form.result_urls.size());
  EXPECT_FALSE(form.ListBox->isHidden());
  EXPECT_TRUE(form.gifloader->isHidden());
  EXPECT_FALSE(form.gifloader->isAnimating());
}

class SearchWindowTest : public LoopbackWindowTest {
 protected:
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
};
