#pragma once

#include <QByteArray>
#include <cstdint>

// Generated FLAC for tests: 16-bit mono at 8 kHz, stored without compression (verbatim
// subframes), in frames of kFlacBlock samples of the same sine tone as the WAV helpers.
// Frames of one stream may be served apart (as HLS segments), each piece after the first
// carrying on the frame numbers.

constexpr int kFlacRate = 8000;
// 64 ms: a list of segments plays through in moments.
constexpr int kFlacBlock = 512;

// The stream marker and its STREAMINFO block (length unknown).
QByteArray flac_header();

// The frame numbered `frame`: samples frame * kFlacBlock onwards.
QByteArray flac_frame(std::int64_t frame);
