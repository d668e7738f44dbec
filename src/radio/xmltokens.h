#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>

// An XML document's bytes, arriving in slices of any size, cut into whole tokens: a text (up
// to the next "<"), a tag, a comment, a CDATA section, a processing instruction, any other
// "<!" declaration. Each byte is looked at once, however the bytes are sliced, and held only
// until its token is whole, so an XML reader handed whole tokens never scans one again from
// its start. The bytes are refused at the same byte whatever the slices: a token longer than the
// bound, a raw control character (XML allows none but tab, line feed and carriage return, and
// a NUL nowhere), a document type declaration (its entities could make a few bytes into a
// great many). Markup is found by its ASCII bytes, as UTF-8 and the ISO 8859 encodings write
// it; a document in UTF-16 is refused by its NUL bytes. A text after the last token is never
// handed over: nothing follows to end it.
class XmlTokens {
 public:
  explicit XmlTokens(qsizetype max_token) : max_token_(max_token) {}

  // The whole tokens a slice completes, one after another, and where each of them ends.
  struct Tokens {
    QByteArray bytes;
    QList<qsizetype> ends;
  };
  // Cuts the next bytes: the tokens they complete. Once the bytes are refused (see refusal()),
  // none from that point on, now or later.
  Tokens feed(QByteArrayView bytes);

  // Why the bytes were refused; empty while they are not.
  QString refusal() const { return refusal_; }

 private:
  // Markup: a "<" whose kind its first bytes do not tell yet.
  enum class Kind { Text, Markup, Tag, Comment, CData, Instruction, Declaration };
  // Takes c as the next byte of the token under way; false when the bytes are refused at it.
  bool take(char c);
  // Tells the kind of markup from the first length_ bytes of head_, or leaves it Markup while
  // they may still begin more than one; false for a document type declaration.
  bool classify();
  // Whether c, the length_-th byte of the token under way, ends it.
  bool closes(char c);
  // What a refusal calls a token of this kind.
  static QString kindName(Kind kind);

  qsizetype max_token_;
  Kind kind_ = Kind::Text;
  qsizetype length_ = 0;   // bytes of the token under way
  QByteArray held_;        // those of them from earlier slices
  char head_[9] = {};      // its first bytes, enough to tell "<![CDATA[" from "<!DOCTYPE"
  char quote_ = 0;         // the quote a tag's attribute value is in, else 0
  unsigned last_two_ = 0;  // the two bytes before c, the earlier one in the high byte
  QString refusal_;
};
