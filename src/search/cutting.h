#pragma once

#include <QString>
#include <QStringView>
#include <algorithm>
#include <cstddef>
#include <cstring>
#include <string_view>

// Takes a field out of a page: drops the text up to and including the first occurrence of
// start_marker and, with cut set, keeps only what precedes the next occurrence of end_marker.
// Markers match exactly and case-sensitively. A missing start marker of length L drops the
// first L - 1 characters; with cut set, a missing end marker (or one right at the start)
// gives an empty result. An empty marker, or a search in an empty text, finds nothing.
QString cut_between(QString text, const QString& start_marker, const QString& end_marker, bool cut);

// Text cut from a page as it is meant to be read: the character references &amp; &lt;
// &gt; &quot; and numeric ones (&#233;, &#xE9;, &#XE9;) decoded, in one pass, so "&amp;lt;"
// gives "&lt;". Numbers 128 to 159 stand for the Windows-1252 characters of those bytes, as
// browsers read them. A reference to a control character gives a space: the text is shown
// on one line and may become a playlist entry, whose name must stay one line. What is no
// well-formed reference stays exactly as it stands: a missing ";", no digits or more than
// 32, a number beyond U+10FFFF, a surrogate, &#0;, any other name. For names and titles
// only; an address or an id is used as cut. With max_characters at 0 or more, decoding
// stops after that many characters of the result (a surrogate pair counts as one).
QString decode_references(QStringView text, qsizetype max_characters = -1);

// The first occurrence of one marker at or after a position of one text, remembered between
// calls. A scraper walks its page forward, so each finder scans every character about once
// however many entries the page holds, even when its marker is missing.
template <typename Char>
class MarkerFinder {
 public:
  using View = std::basic_string_view<Char>;
  static constexpr std::size_t npos = View::npos;

  MarkerFinder(View text, View marker) : text_(text), marker_(marker), pivot_(pivot_of(marker)) {}

  std::size_t size() const { return marker_.size(); }

  // Position of the first occurrence at or after from; npos when there is none (always
  // for an empty marker).
  std::size_t find(std::size_t from) {
    if (marker_.empty()) return npos;
    // The last answer still holds if no earlier position was skipped since it was found.
    if (from >= searched_from_ && (found_ == npos || found_ >= from)) return found_;
    searched_from_ = from;
    found_ = search(from);
    return found_;
  }

 private:
  // The marker's character least likely to be common in a page: punctuation before the
  // characters of HTML markup, those before letters, digits and blanks; the last of equals.
  static std::size_t pivot_of(View marker) {
    auto rank = [](Char c) {
      if (c == Char('"') || c == Char('<') || c == Char('>') || c == Char('=') || c == Char('/')) return 1;
      const bool plain = (c >= Char('a') && c <= Char('z')) || (c >= Char('A') && c <= Char('Z')) ||
                         (c >= Char('0') && c <= Char('9')) || c == Char(' ');
      return plain ? 0 : 2;
    };
    std::size_t pivot = 0;
    for (std::size_t i = 0; i < marker.size(); ++i)
      if (rank(marker[i]) >= rank(marker[pivot])) pivot = i;
    return pivot;
  }

  // The next occurrence of the pivot character, by the fastest scan at hand.
  std::size_t next_pivot(std::size_t at) const {
    if (at >= text_.size()) return npos;
    if constexpr (sizeof(Char) == 1) {
      const void* hit = std::memchr(text_.data() + at, static_cast<unsigned char>(marker_[pivot_]), text_.size() - at);
      return hit ? static_cast<std::size_t>(static_cast<const Char*>(hit) - text_.data()) : npos;
    } else {
      const QStringView view(text_.data(), static_cast<qsizetype>(text_.size()));
      const qsizetype hit = view.indexOf(QChar(marker_[pivot_]), static_cast<qsizetype>(at));
      return hit < 0 ? npos : static_cast<std::size_t>(hit);
    }
  }

  // Finds the pivot character, then checks the whole marker around it.
  std::size_t search(std::size_t from) const {
    if (from > text_.size() || marker_.size() > text_.size() - from) return npos;
    const std::size_t last = text_.size() - marker_.size();
    for (std::size_t at = next_pivot(from + pivot_); at != npos; at = next_pivot(at + 1)) {
      const std::size_t start = at - pivot_;
      if (start > last) return npos;
      if (text_.compare(start, marker_.size(), marker_) == 0) return start;
    }
    return npos;
  }

  View text_;
  View marker_;
  std::size_t pivot_;
  std::size_t searched_from_ = npos;
  std::size_t found_ = npos;
};

// What a missing start marker of length L drops: L - 1 code units of the text (as
// cut_between does), or L - 1 characters, where a surrogate pair is one character and is
// never split.
enum class MissingMarkerDrop { Units, Characters };

// A text consumed the way a scraper consumes it with cut_between, assigning each
// "cut clear" result back to its variable: here that is only an offset moving forward,
// and a "cut set" result is a view into the text, so nothing is copied.
template <typename Char>
class CutCursor {
 public:
  using View = std::basic_string_view<Char>;
  using Finder = MarkerFinder<Char>;

  explicit CutCursor(View text, MissingMarkerDrop drop = MissingMarkerDrop::Units) : text_(text), drop_(drop) {}

  // What is left of the text.
  View rest() const { return text_.substr(offset_); }
  std::size_t offset() const { return offset_; }

  // cut_between(rest(), start, end, true), as a view into the text.
  View cut(Finder& start, Finder& end) const {
    const std::size_t from = after(start);
    const std::size_t q = end.find(from);
    if (q == Finder::npos) return View();
    return text_.substr(from, q - from);
  }

  // rest() becomes cut_between(rest(), start, anything, false).
  void drop(Finder& start) { offset_ = after(start); }

 private:
  // Where the rest begins once the start marker has been dropped.
  std::size_t after(Finder& start) const {
    const std::size_t p = start.find(offset_);
    if (p != Finder::npos) return p + start.size();
    const std::size_t count = start.size() == 0 ? 0 : start.size() - 1;
    if constexpr (sizeof(Char) == 2)
      if (drop_ == MissingMarkerDrop::Characters) return characters_on(count);
    return std::min(offset_ + count, text_.size());
  }

  // Where the rest begins once count characters of it are dropped.
  std::size_t characters_on(std::size_t count) const {
    std::size_t at = offset_;
    for (std::size_t n = 0; n < count && at < text_.size(); ++n) {
      const bool pair =
          QChar::isHighSurrogate(text_[at]) && at + 1 < text_.size() && QChar::isLowSurrogate(text_[at + 1]);
      at += pair ? 2 : 1;
    }
    return at;
  }

  View text_;
  MissingMarkerDrop drop_;
  std::size_t offset_ = 0;
};

// The fields a scraper takes from a page are disjoint stretches of it, so together they hold
// at most as many characters as the page. Only a malformed page makes them overlap: a field
// whose end marker lies far ahead is taken again on every pass, a few characters shorter,
// which grows with the square of the page. A scraper takes fields only while they hold at
// most this many characters more than the page: a page costs memory in proportion to its
// size, and a malformed page of up to a kilobyte or so still gives all the cutting rules give.
inline constexpr qsizetype kOverlapAllowance = qsizetype(1) << 20;

inline bool fields_outgrow_page(qsizetype taken, std::size_t page_size) {
  return taken > static_cast<qsizetype>(page_size) + kOverlapAllowance;
}

// A QString's characters as a standard view, for the finders and cursors above.
inline std::u16string_view u16view(QStringView text) {
  return {reinterpret_cast<const char16_t*>(text.utf16()), static_cast<std::size_t>(text.size())};
}
inline QString to_qstring(std::u16string_view text) {
  return QString(reinterpret_cast<const QChar*>(text.data()), static_cast<qsizetype>(text.size()));
}
