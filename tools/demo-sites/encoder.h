#pragma once

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <memory>

namespace demo {

// How a radio stream carries its audio.
enum class StreamFormat { Wav, Mp3, Aac, Ogg };

// The address suffix ("", ".mp3", ".aac", ".ogg"), the Content-Type and a short name.
const char* format_suffix(StreamFormat format);
const char* format_content_type(StreamFormat format);
const char* format_name(StreamFormat format);

// Compressed audio for the radio streams (the demo's mono 16-bit samples), one piece at a
// time. Every piece starts with a fresh encoder, so its first byte begins a frame of its own
// (MP3; AAC in ADTS frames) or a logical stream of its own whose comment header names its
// title and artist (Ogg Vorbis, chained as stations chain them): where a recorder should cut.
class PieceEncoder {
 public:
  // Null when the codec is missing from the installed libraries (or the format is WAV).
  static std::unique_ptr<PieceEncoder> create(StreamFormat format);
  virtual ~PieceEncoder() = default;

  // Starts a piece; returns the bytes its start needs (Ogg's headers), if any yet.
  virtual QByteArray begin(const QString& title, const QString& artist) = 0;
  // Takes samples of the piece; returns the bytes ready so far.
  virtual QByteArray encode(const std::int16_t* samples, std::size_t count) = 0;
  // Ends the piece: the rest of its bytes.
  virtual QByteArray end() = 0;
  // The samples a decoder makes of all bytes handed out so far, every piece's start-up
  // silence included.
  virtual std::int64_t decodedSamples() const = 0;
};

}  // namespace demo
