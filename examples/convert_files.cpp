// Converts the files given on the command line with the encoder component, two at a time,
// printing each file's progress and how it ended: a starting point for applications.
//
//   vexlo-convert-files [-o "output options"] [-x extension] file...
//
// Each file becomes <file>.converted<extension> (default options "-c:v mpeg4 -q:v 3 -c:a aac",
// extension ".mkv").
#include <cstdio>
#include <string>
#include <vector>

#include "vexlo/ff_encoder.h"
#include "vexlo/loader.h"
#include "vexlo/platform.h"
#include "vexlo/video_filters.h"

int main(int argc, char** argv) {
  std::string options = "-c:v mpeg4 -q:v 3 -c:a aac";
  std::string extension = ".mkv";
  std::vector<std::string> files;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "-o" && i + 1 < argc) options = argv[++i];
    else if (a == "-x" && i + 1 < argc) extension = argv[++i];
    else files.push_back(a);
  }
  if (files.empty()) {
    std::fprintf(stderr, "usage: vexlo-convert-files [-o \"output options\"] [-x extension] file...\n");
    return 2;
  }

  vx::TFFEncoder encoder;
  if (!encoder.LoadAVLib("")) {  // the system's libraries
    std::fprintf(stderr, "%s\n", encoder.LastErrMsg().c_str());
    return 1;
  }
  vx::register_vf_eq();  // our filters besides "rotate", which comes with the filter library
  vx::register_vf_hue();

  // Events arrive on this (the main) thread while it serves the queue below.
  bool done = false;
  int failed = 0;
  encoder.OnProgress = [&](void*, const vx::TProgressInfo& p) {
    const double total = p.TotalDuration > 0 ? static_cast<double>(p.TotalDuration) : 0;
    std::printf("[%d] %5.1f%%  %.1f s  %lld kB\n", p.TaskIndex,
                total > 0 ? 100.0 * static_cast<double>(p.CurrentDuration) / total : 0.0,
                static_cast<double>(p.CurrentDuration) / 1e6, static_cast<long long>(p.CurrentSize / 1024));
  };
  encoder.OnTerminate = [&](void*, const vx::TTerminateInfo& t) {
    if (t.TaskIndex < 0) {
      done = true;
      return;
    }
    if (!t.Finished) ++failed;
    std::printf("[%d] %s%s\n", t.TaskIndex, t.Finished ? "finished" : "not finished",
                t.Exception ? (": " + t.ExceptionMsg).c_str() : "");
  };

  for (const std::string& f : files) {
    const int task = encoder.AddTask(f, "", "");
    if (task < 0) {
      std::fprintf(stderr, "%s: %s\n", f.c_str(), encoder.LastErrMsg().c_str());
      ++failed;
      continue;
    }
    if (encoder.SetOutput(task, f + ".converted" + extension, options, "") < 0) {
      std::fprintf(stderr, "%s: %s\n", f.c_str(), encoder.LastErrMsg().c_str());
      encoder.RemoveTask(task);
      ++failed;
    }
  }
  encoder.Start(2);
  while (!done) vx::CheckSynchronize(50);
  encoder.ClearTasks();
  return failed ? 1 : 0;
}
