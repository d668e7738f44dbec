#pragma once

// What the song search tests add to the window on loopback sites (loopbackwindow.h, which
// also tells the look of a window whose search has ended and makes windows on other
// settings): what the server was asked for (the pages they serve are in searchpages.h).

#include <gtest/gtest.h>

#include <QString>
#include <QStringList>
#include <memory>

#include "app/form1.h"
#include "support/fakes.h"
#include "support/loopbackwindow.h"
#include "support/searchpages.h"

class SearchWindowTest : public LoopbackWindowTest {
 protected:
  // The targets the server was asked for, in the order the requests came.
  QStringList targets() const {
    QStringList list;
    for (const auto& request : server.requests()) list.append(QString::fromUtf8(request.target));
    return list;
  }
};
