#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <cstdint>
#include <functional>

// Generated audio for tests: 16-bit mono PCM WAV holding a sine tone (the demo sites make
// their own music, with tags).

// A whole WAV file of the given length.
QByteArray make_wav(double seconds, int sample_rate = 8000, double hz = 440);

// The same with tags: a LIST INFO chunk before the samples, holding each (chunk id, text)
// pair, e.g. {"INAM", "Title"}, {"IART", "Artist"}, {"IPRD", "Album"}, as ffmpeg reads them.
QByteArray make_tagged_wav(double seconds, const QList<QPair<QByteArray, QByteArray>>& info);

// PCM samples first_sample .. first_sample + count - 1 of the sine tone, so consecutive
// chunks join without a click.
QByteArray pcm_sine(std::int64_t first_sample, int count, int sample_rate = 8000, double hz = 440);

// A body producer for an endless stream (LoopbackServer::Reply::producer): the header,
// then chunk_samples of tone on every call, for ever. Each copy of the function starts afresh.
std::function<QByteArray()> endless_wav_producer(int sample_rate = 8000, double hz = 440, int chunk_samples = 4000);

// A whole WAV file whose tags name its title only (its INAM entry).
QByteArray make_tagged_wav(double seconds, const QByteArray& title);
