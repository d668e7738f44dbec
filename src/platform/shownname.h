#pragma once

#include <QString>

// The most characters of a name the widgets show. Names come from the network and may be
// megabytes long; laying out such a text stalls the window for seconds, while nobody reads
// past the first few hundred characters.
constexpr qsizetype kShownNameLength = 1000;

// The part of `text` a widget shows: the text itself up to kShownNameLength characters, else
// its start, cut between two characters as the reader sees them (never inside a surrogate
// pair). Only what is measured and drawn is cut; the text the widget holds stays whole.
QString shown_name(const QString& text);
