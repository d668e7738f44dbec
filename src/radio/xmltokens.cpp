#include "radio/xmltokens.h"

#include <array>
#include <utility>

namespace {

constexpr QByteArrayView kCommentOpening = "<!--";
constexpr QByteArrayView kCDataOpening = "<![CDATA[";
constexpr QByteArrayView kDoctypeOpening = "<!DOCTYPE";

// Two bytes as last_two_ holds them.
constexpr unsigned pair(char first, char second) { return unsigned(uchar(first)) << 8 | uchar(second); }

constexpr bool is_control(uchar c) { return c < 0x20 && c != '\t' && c != '\n' && c != '\r'; }

// The bytes that may begin or end a token, or be refused: the others only count.
constexpr std::array<bool, 256> kMarks = [] {
  std::array<bool, 256> marks{};
  for (int c = 0; c < 256; ++c) marks[c] = is_control(uchar(c)) || c == '<' || c == '>' || c == '"' || c == '\'';
  return marks;
}();

}  // namespace

XmlTokens::Tokens XmlTokens::feed(QByteArrayView bytes) {
  Tokens out;
  if (!refusal_.isEmpty()) return out;
  // Where each token ends is counted from the first byte held.
  const qsizetype held = held_.size();
  const auto end_token = [&](qsizetype end) {
    out.ends.append(held + end);
    length_ = 0;
  };
  for (qsizetype i = 0; i < bytes.size(); ++i) {
    const char c = bytes[i];
    // Most bytes only count: no mark, in a token of a known kind, within the bound.
    if (!kMarks[uchar(c)] && kind_ != Kind::Markup && length_ < max_token_) {
      ++length_;
    } else {
      if (kind_ == Kind::Text && c == '<') {
        if (length_ > 0) end_token(i);
        kind_ = Kind::Markup;
      }
      if (!take(c)) break;
      if (closes(c)) {
        end_token(i + 1);
        kind_ = Kind::Text;
      }
    }
    last_two_ = pair(char(last_two_), c);
  }
  // The tokens are the bytes held and these up to the last end; what follows is held.
  if (!out.ends.isEmpty()) {
    const qsizetype cut = out.ends.last() - held;
    out.bytes = std::exchange(held_, bytes.sliced(cut).toByteArray());
    out.bytes.append(bytes.first(cut));
  } else {
    held_.append(bytes);
  }
  if (!refusal_.isEmpty()) held_.clear();
  return out;
}

bool XmlTokens::take(char c) {
  if (is_control(uchar(c))) {
    refusal_ = QStringLiteral("the document holds a raw control character");
  } else if (++length_ > max_token_) {
    refusal_ = QStringLiteral("the document holds a %1 of more than %2 bytes").arg(kindName(kind_)).arg(max_token_);
  } else if (kind_ == Kind::Markup) {
    head_[length_ - 1] = c;
    if (!classify()) refusal_ = QStringLiteral("the document declares a document type");
  }
  return refusal_.isEmpty();
}

bool XmlTokens::classify() {
  const QByteArrayView head(head_, length_);
  if (head == kCommentOpening) {
    kind_ = Kind::Comment;
  } else if (head == kCDataOpening) {
    kind_ = Kind::CData;
  } else if (head == kDoctypeOpening) {
    return false;
  } else if (!kCommentOpening.startsWith(head) && !kCDataOpening.startsWith(head) &&
             !kDoctypeOpening.startsWith(head)) {
    // "<" alone begins them all, so head holds a second byte.
    kind_ = head[1] == '?' ? Kind::Instruction : head[1] == '!' ? Kind::Declaration : Kind::Tag;
  }
  return true;
}

bool XmlTokens::closes(char c) {
  switch (kind_) {
    case Kind::Text:
    case Kind::Markup:
      return false;
    case Kind::Tag:
      // A ">" in a quoted attribute value is part of the value.
      if (quote_ != 0) {
        if (c == quote_) quote_ = 0;
        return false;
      }
      if (c == '"' || c == '\'') {
        quote_ = c;
        return false;
      }
      return c == '>';
    case Kind::Declaration:
      return c == '>';
    // The closing mark may not overlap the opening one: "<!-->" is no whole comment.
    case Kind::Comment:
      return c == '>' && last_two_ == pair('-', '-') && length_ >= kCommentOpening.size() + 3;
    case Kind::CData:
      return c == '>' && last_two_ == pair(']', ']') && length_ >= kCDataOpening.size() + 3;
    case Kind::Instruction:
      return c == '>' && char(last_two_) == '?' && length_ >= 4;
  }
  return false;
}

QString XmlTokens::kindName(Kind kind) {
  switch (kind) {
    case Kind::Text:
      return QStringLiteral("text");
    case Kind::Markup:
    case Kind::Tag:
      return QStringLiteral("tag");
    case Kind::Comment:
      return QStringLiteral("comment");
    case Kind::CData:
      return QStringLiteral("CDATA section");
    case Kind::Instruction:
      return QStringLiteral("processing instruction");
    case Kind::Declaration:
      return QStringLiteral("declaration");
  }
  return {};
}
