#pragma once

#include <mpv/client.h>

#include <QByteArray>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>
#include <clocale>

// A local file played by the real engine from start to end, as fast as it decodes (into a
// null output): whether it played to its end without an error, how far it got, and the
// tags the engine read from it. For tests of files the program writes; the program's own
// player opens web addresses only.
struct EnginePlayed {
  bool to_the_end = false;
  double seconds = -1;  // where playback was when the file was let go: its length, near enough
  QJsonObject tags;
};

inline EnginePlayed play_file(const QString& path, int wait_ms = 30000) {
  std::setlocale(LC_NUMERIC, "C");
  EnginePlayed played;
  mpv_handle* mpv = mpv_create();
  if (!mpv) return played;
  for (const auto& [name, value] : {std::pair{"ao", "null"},
                                    {"ao-null-untimed", "yes"},
                                    {"vo", "null"},
                                    {"vid", "no"},
                                    {"config", "no"},
                                    {"terminal", "no"},
                                    {"idle", "yes"}})
    mpv_set_option_string(mpv, name, value);
  if (mpv_initialize(mpv) < 0 || mpv_hook_add(mpv, 1, "on_unload", 0) < 0) {
    mpv_terminate_destroy(mpv);
    return played;
  }
  const QByteArray file = QFile::encodeName(path);
  const char* load[] = {"loadfile", file.constData(), nullptr};
  mpv_command(mpv, load);
  for (;;) {
    const mpv_event* event = mpv_wait_event(mpv, wait_ms / 1000.0);
    if (event->event_id == MPV_EVENT_NONE) break;
    if (event->event_id == MPV_EVENT_HOOK) {
      // The file is still open here, at the point playback reached.
      mpv_get_property(mpv, "time-pos", MPV_FORMAT_DOUBLE, &played.seconds);
      if (char* tags = mpv_get_property_string(mpv, "metadata")) {
        played.tags = QJsonDocument::fromJson(tags).object();
        mpv_free(tags);
      }
      mpv_hook_continue(mpv, static_cast<const mpv_event_hook*>(event->data)->id);
    }
    if (event->event_id == MPV_EVENT_END_FILE) {
      const auto* end = static_cast<const mpv_event_end_file*>(event->data);
      played.to_the_end = end->reason == MPV_END_FILE_REASON_EOF && end->error == 0 && played.seconds > 0;
      break;
    }
  }
  mpv_terminate_destroy(mpv);
  return played;
}
