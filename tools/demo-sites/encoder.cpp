/*
 * Turns mono 16-bit samples into MP3, AAC or Ogg Vorbis bytes with FFmpeg's libraries, one piece
 * at a time. A caller picks an encoder through create, then runs begin, encode as often as it
 * likes, and end for each piece. Samples collect in a float buffer until a codec frame is full, go
 * through the codec, and come out as packets that are framed into one byte buffer, which begin,
 * encode and end empty into their results. The codec context exists only while a piece is open;
 * the decoded sample count and the Ogg serial carry on across pieces.
 */
#include "encoder.h"

#include <vector>

#include "music.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/log.h>
}

namespace demo {

namespace {

struct FormatInfo {
  StreamFormat format;
  const char* suffix;
  const char* content_type;
  const char* name;
};

// WAV first: it is also the answer for a value outside the table.
constexpr FormatInfo kFormats[] = {
    {StreamFormat::Wav, "", "audio/x-wav", "wav"},
    {StreamFormat::Mp3, ".mp3", "audio/mpeg", "mp3"},
    {StreamFormat::Aac, ".aac", "audio/aac", "aac"},
    {StreamFormat::Ogg, ".ogg", "application/ogg", "ogg"},
};

const FormatInfo& info_of(StreamFormat format) {
  for (const FormatInfo& info : kFormats) {
    if (info.format == format) return info;
  }
  return kFormats[0];
}

}  // namespace

// Hands out a string literal, so the pointer stays valid for the whole run and must not be freed.
const char* format_suffix(StreamFormat format) { return info_of(format).suffix; }

const char* format_content_type(StreamFormat format) { return info_of(format).content_type; }

const char* format_name(StreamFormat format) { return info_of(format).name; }

namespace {

constexpr int kBitRate = 64000;
// The Ogg muxer's write buffer.
constexpr int kOggBufferSize = 4096;

// The 7-byte ADTS header of one AAC-LC frame of `payload` bytes, mono.
QByteArray adts_header(int payload) {
  int frequency_index = 4;  // 44100
  switch (kSampleRate) {
    case 22050:
      frequency_index = 7;
      break;
    case 24000:
      frequency_index = 6;
      break;
    case 32000:
      frequency_index = 5;
      break;
    case 48000:
      frequency_index = 3;
      break;
    default:
      break;
  }
  const int profile = 1;  // AAC LC (audio object type 2) minus one
  const int channels = 1;
  // The length counts the header too and has 13 bits, split over three bytes, so it must stay
  // below 8192. A payload of 200 gives 207: the top two bits are 0, header[4] is 25, and the low
  // three bits (7) make header[5] 0xFF.
  const int length = 7 + payload;
  QByteArray header(7, '\0');
  header[0] = char(0xFF);
  header[1] = char(0xF1);  // MPEG-4, no CRC
  header[2] = char((profile << 6) | (frequency_index << 2) | (channels >> 2));
  header[3] = char(((channels & 3) << 6) | (length >> 11));
  header[4] = char((length >> 3) & 0xFF);
  // The five low bits here and the six high bits of the next byte are the buffer fullness, all
  // ones for a variable rate; the last two bits, zero, mean one AAC block per frame.
  header[5] = char(((length & 7) << 5) | 0x1F);
  header[6] = char(0xFC);
  return header;
}

class LibavEncoder : public PieceEncoder {
 public:
  LibavEncoder(StreamFormat format, const AVCodec* codec) : format_(format), codec_(codec) {
    packet_ = av_packet_alloc();
    frame_ = av_frame_alloc();
  }
  ~LibavEncoder() override {
    closePiece();
    av_frame_free(&frame_);
    av_packet_free(&packet_);
  }

  bool ok() const { return packet_ && frame_; }

  // Drops a piece that was never ended, with its unsent bytes, before opening a new codec context.
  // After a failure context_ is null, which makes encode and end return nothing until the next
  // begin.
  QByteArray begin(const QString& title, const QString& artist) override {
    closePiece();
    out_.clear();
    context_ = avcodec_alloc_context3(codec_);
    if (!context_) return {};
    context_->sample_rate = kSampleRate;
    context_->sample_fmt = AV_SAMPLE_FMT_FLTP;
    context_->bit_rate = kBitRate;
    context_->time_base = {1, kSampleRate};
    av_channel_layout_default(&context_->ch_layout, 1);
    // Must be set before the codec opens: it puts the Vorbis headers into the context's extradata,
    // from where the muxer writes them at the head of the logical stream.
    if (format_ == StreamFormat::Ogg) context_->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    if (avcodec_open2(context_, codec_, nullptr) < 0) {
      avcodec_free_context(&context_);
      return {};
    }
    // A codec without a fixed frame size reports 0; it is then fed 1024 samples at a time.
    frame_size_ = context_->frame_size > 0 ? context_->frame_size : 1024;
    pts_ = 0;
    if (format_ == StreamFormat::Ogg && !openOgg(title, artist)) closePiece();
    return take();
  }

  QByteArray encode(const std::int16_t* samples, std::size_t count) override {
    if (!context_) return {};
    for (std::size_t i = 0; i < count; ++i) {
      // Scales to the float range the codec takes: -32768 becomes -1.0 and 16384 becomes 0.5.
      pending_.push_back(float(samples[i]) / 32768.0f);
      // Calls need not match frame borders: with a frame size of 1152, 2000 samples send one frame
      // and leave 848 waiting for the next call.
      if (pending_.size() == std::size_t(frame_size_)) sendPending();
    }
    return take();
  }

  QByteArray end() override {
    if (!context_) return {};
    if (!pending_.empty()) {
      pending_.resize(std::size_t(frame_size_), 0.0f);  // the last frame filled with silence
      sendPending();
    }
    // A null frame tells the codec that no more input comes, so drain also gets the packets it
    // held back. The trailer has to follow the last of them.
    avcodec_send_frame(context_, nullptr);
    drain();
    if (ogg_) av_write_trailer(ogg_);
    QByteArray rest = take();
    closePiece();
    return rest;
  }

  std::int64_t decodedSamples() const override { return decoded_; }

 private:
  static int write_ogg(void* opaque, std::uint8_t* data, int size) {
    static_cast<LibavEncoder*>(opaque)->out_.append(reinterpret_cast<const char*>(data), size);
    return size;
  }

  bool openOgg(const QString& title, const QString& artist) {
    if (avformat_alloc_output_context2(&ogg_, nullptr, "ogg", nullptr) < 0 || !ogg_) return false;
    // The same bytes on every run; each piece's logical stream gets its own serial number.
    ogg_->flags |= AVFMT_FLAG_BITEXACT;
    // The buffer must come from av_malloc, since libavformat may free or replace it. Once the I/O
    // context exists it belongs to that context; if that allocation fails it is freed here, and
    // the caller's closePiece frees the rest.
    auto* buffer = static_cast<unsigned char*>(av_malloc(kOggBufferSize));
    ogg_->pb = buffer ? avio_alloc_context(buffer, kOggBufferSize, 1, this, nullptr, &write_ogg, nullptr) : nullptr;
    if (!ogg_->pb) {
      av_free(buffer);
      return false;
    }
    AVStream* stream = avformat_new_stream(ogg_, nullptr);
    // Works only after avcodec_open2, which fills in the extradata copied here.
    if (!stream || avcodec_parameters_from_context(stream->codecpar, context_) < 0) return false;
    stream->time_base = {1, kSampleRate};
    av_dict_set(&stream->metadata, "TITLE", title.toUtf8().constData(), 0);
    av_dict_set(&stream->metadata, "ARTIST", artist.toUtf8().constData(), 0);
    AVDictionary* options = nullptr;
    av_dict_set_int(&options, "serial_offset", piece_serial_++, 0);
    const int written = avformat_write_header(ogg_, &options);
    // The muxer leaves the options it did not use in the dictionary, so it is freed on success and
    // failure alike.
    av_dict_free(&options);
    if (written < 0) return false;
    // Pushes the headers through write_ogg into out_, so that begin can return them instead of
    // leaving them in the muxer's buffer.
    avio_flush(ogg_->pb);
    return true;
  }

  // Expects exactly frame_size_ samples in pending_; encode sends at that size and end pads up to
  // it.
  void sendPending() {
    frame_->nb_samples = frame_size_;
    frame_->format = AV_SAMPLE_FMT_FLTP;
    frame_->sample_rate = kSampleRate;
    av_channel_layout_uninit(&frame_->ch_layout);
    av_channel_layout_default(&frame_->ch_layout, 1);
    if (av_frame_get_buffer(frame_, 0) < 0) return;
    std::copy(pending_.begin(), pending_.end(), reinterpret_cast<float*>(frame_->data[0]));
    // Timestamps count samples, as the time base is one sample: 0, 1152, 2304 for frames of 1152.
    frame_->pts = pts_;
    pts_ += frame_size_;
    pending_.clear();
    avcodec_send_frame(context_, frame_);
    av_frame_unref(frame_);
    drain();
  }

  // Hands every packet the encoder has ready to the output, in the stream's framing.
  void drain() {
    // Stops when the codec wants more input or is fully flushed. One frame sent may yield no
    // packet yet, or several.
    while (avcodec_receive_packet(context_, packet_) == 0) {
      decoded_ += packet_->duration > 0 ? packet_->duration : frame_size_;
      if (ogg_) {
        packet_->stream_index = 0;
        // The muxer may have chosen another time base than the one openOgg asked for, so the times
        // are converted to the stream's actual one.
        av_packet_rescale_ts(packet_, context_->time_base, ogg_->streams[0]->time_base);
        av_write_frame(ogg_, packet_);
        avio_flush(ogg_->pb);
      } else {
        // The AAC encoder emits bare frames, which need a header each; MP3 packets already carry
        // their own.
        if (format_ == StreamFormat::Aac) out_ += adts_header(packet_->size);
        out_.append(reinterpret_cast<const char*>(packet_->data), packet_->size);
      }
      av_packet_unref(packet_);
    }
  }

  QByteArray take() {
    QByteArray bytes;
    bytes.swap(out_);
    return bytes;
  }

  void closePiece() {
    if (ogg_) {
      if (ogg_->pb) {
        // Frees the buffer the I/O context holds now, which may not be the one first allocated.
        // The format context does not free a custom I/O context, so both go before it.
        av_freep(&ogg_->pb->buffer);
        avio_context_free(&ogg_->pb);
      }
      avformat_free_context(ogg_);
      ogg_ = nullptr;
    }
    // Also sets context_ to null, the mark for no open piece, so a second call does no harm.
    avcodec_free_context(&context_);
    pending_.clear();
  }

  StreamFormat format_;
  const AVCodec* codec_;
  AVCodecContext* context_ = nullptr;
  AVFormatContext* ogg_ = nullptr;
  AVFrame* frame_ = nullptr;
  AVPacket* packet_ = nullptr;
  std::vector<float> pending_;
  int frame_size_ = 1024;
  std::int64_t pts_ = 0;
  // Never reset, so it covers all pieces of this encoder.
  std::int64_t decoded_ = 0;
  std::int64_t piece_serial_ = 1;
  QByteArray out_;
};

}  // namespace

std::unique_ptr<PieceEncoder> PieceEncoder::create(StreamFormat format) {
  const char* name = nullptr;
  switch (format) {
    case StreamFormat::Mp3:
      name = "libmp3lame";
      break;
    case StreamFormat::Aac:
      name = "aac";
      break;
    case StreamFormat::Ogg:
      name = "libvorbis";
      break;
    case StreamFormat::Wav:
      return nullptr;
  }
  // A listener who leaves mid-piece leaves frames in the encoder, which it would report on
  // every request log line; only errors are worth it.
  static const bool quiet = [] {
    // Only ever lowers the level, once per process: a quieter setting stays as it is.
    if (av_log_get_level() > AV_LOG_ERROR) av_log_set_level(AV_LOG_ERROR);
    return true;
  }();
  (void)quiet;
  const AVCodec* codec = avcodec_find_encoder_by_name(name);
  if (!codec) return nullptr;
  auto encoder = std::make_unique<LibavEncoder>(format, codec);
  if (!encoder->ok()) return nullptr;
  return encoder;
}

}  // namespace demo
