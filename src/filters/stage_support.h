// What the stages of our filters share (internal to the filter layer).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "ffapi.h"
#include "owners.h"
#include "video_filter_stage.h"

namespace vx {

// The item name of a stage's log class: its class name.
const char* StageItemName(void* ctx);

// The log class of a stage named `name`.
constexpr AVClass StageClass(const char* name) {
  AVClass c{};
  c.class_name = name;
  c.item_name = StageItemName;
  c.version = LIBAVUTIL_VERSION_INT;
  c.category = AV_CLASS_CATEGORY_FILTER;
  return c;
}

// The text without blanks at either end.
std::string Trim(const std::string& text);
// A decimal integer with an optional sign, blanks around it allowed; false with the reason
// ("'x' is not a valid integer value") otherwise.
bool ReadInteger(const std::string& text, int& value, std::string& error);
// The same within low..high.
bool ReadInteger(const std::string& text, int64_t& value, std::string& error, int64_t low, int64_t high);

}  // namespace vx

namespace vx {

// The stages with two values in -100..100 read from "first:second[:third[:fourth]]":
// "nativeeq" (brightness, contrast) and "nativehue" (hue, saturation).
class TTwoValueStage : public TVideoFilterStage {
 public:
  TTwoValueStage(const AVClass* log_class, const char* first_name, const char* second_name)
      : TVideoFilterStage(log_class), FFirstName(first_name), FSecondName(second_name) {}
  int Init(const std::string& args) override;
  int First() const { return FFirst; }
  int Second() const { return FSecond; }

 protected:
  // Whether pictures are to be changed at all.
  bool Active() const { return FProcess && (FFirst != 0 || FSecond != 0); }

 private:
  int Force(const char* what, int value);

  const char* FFirstName;
  const char* FSecondName;
  int FFirst = 0;
  int FSecond = 0;
  bool FProcess = false;
};

// Where to write the result for `frame`: the frame itself when its picture is writable, else
// a new picture that shares the frame's other planes and has fresh (unwritten) planes of its
// own for those in write_planes (bit per plane). nullptr when out of memory.
AVFrame* TargetFrame(AVFrame* frame, unsigned write_planes);
// Makes `frame` hold the result written into `target` (frees target when it is not frame).
void TakeTarget(AVFrame* frame, AVFrame* target);

}  // namespace vx

namespace vx {

// Runs the slices of one picture's work on the calling thread and on helper threads of its
// own (as libavfilter's slice threads do), and returns when all are done. The helpers start
// with the first picture large enough to share and end with the object.
class TSliceThreads {
 public:
  TSliceThreads();
  ~TSliceThreads();
  TSliceThreads(const TSliceThreads&) = delete;
  TSliceThreads& operator=(const TSliceThreads&) = delete;

  // How many slices Run may be asked for: the helpers plus the caller.
  int Count() const { return FCount; }
  // Calls work(k) for k = 0 .. slices - 1 (slices <= Count()); work must not throw.
  void Run(int slices, const std::function<void(int)>& work);

 private:
  struct TState;
  void Helper(int index);

  int FCount;
  std::unique_ptr<TState> FState;
};

}  // namespace vx
