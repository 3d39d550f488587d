// What the converter's tests ask of an output: its container, its streams and where each
// stream ends (from its last packet: pts + duration).
#pragma once

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "probe.h"

namespace vx_test {

struct TStreamFacts {
  std::string type, codec;
  int width = 0, height = 0, sample_rate = 0, channels = 0;
  double frame_interval = 0;  // seconds, from the frame rate
  double end = -1;            // seconds: the end of the last packet
};

struct TOutputFacts {
  std::string format;  // ffprobe's format name
  std::string brand;   // "major_brand" of ISO files
  std::vector<TStreamFacts> streams;
  const TStreamFacts* Of(const std::string& type) const {
    for (const TStreamFacts& s : streams)
      if (s.type == type) return &s;
    return nullptr;
  }
};

inline TOutputFacts ProbeOutput(const std::string& file) {
  TOutputFacts f;
  const TRunResult r = Run({"ffprobe", "-v", "error", "-show_entries",
                            "format=format_name:format_tags=major_brand:stream=index,codec_type,codec_name,width,"
                            "height,sample_rate,channels,r_frame_rate,start_time,duration",
                            "-of", "json", file});
  const QJsonObject root = QJsonDocument::fromJson(QByteArray::fromStdString(r.out)).object();
  f.format = root["format"].toObject()["format_name"].toString().toStdString();
  f.brand = root["format"].toObject()["tags"].toObject()["major_brand"].toString().trimmed().toStdString();
  for (const QJsonValue& v : root["streams"].toArray()) {
    const QJsonObject s = v.toObject();
    TStreamFacts st;
    st.type = s["codec_type"].toString().toStdString();
    st.codec = s["codec_name"].toString().toStdString();
    st.width = s["width"].toInt();
    st.height = s["height"].toInt();
    st.sample_rate = s["sample_rate"].toString().toInt();
    st.channels = s["channels"].toInt();
    const QStringList rate = s["r_frame_rate"].toString().split('/');
    if (rate.size() == 2 && rate[0].toDouble() > 0) st.frame_interval = rate[1].toDouble() / rate[0].toDouble();
    // Theora leaves out the packets of pictures that repeat the one before, and Ogg times only
    // some packets: there a stream ends where the container says.
    bool timed = false;
    const double duration = s["duration"].toString().toDouble(&timed);
    if (timed && f.format == "ogg") st.end = s["start_time"].toString().toDouble() + duration;
    f.streams.push_back(st);
  }
  std::istringstream packets(
      Run({"ffprobe", "-v", "error", "-show_entries", "packet=stream_index,pts_time,duration_time", "-of", "csv=p=0",
           file})
          .out);
  for (std::string line; std::getline(packets, line);) {
    std::istringstream fields(line);
    std::string index, pts, duration;
    std::getline(fields, index, ',');
    std::getline(fields, pts, ',');
    std::getline(fields, duration, ',');
    const size_t i = static_cast<size_t>(std::atoi(index.c_str()));
    if (i >= f.streams.size() || pts.empty() || pts == "N/A") continue;
    const double end = std::atof(pts.c_str()) + (duration == "N/A" ? 0 : std::atof(duration.c_str()));
    f.streams[i].end = std::max(f.streams[i].end, end);
  }
  return f;
}

}  // namespace vx_test
