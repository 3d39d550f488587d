// The encoder component's tasks: a transcoder with the option records its files were made
// from and one decoder component per input, and the owning list of them.
#pragma once

#include <memory>
#include <vector>

#include "transcoder.h"
#include "vexlo/ff_decoder.h"
#include "vexlo/ff_encoder.h"

namespace vx {

// A task: one transcoder with the option records its files were made from and one decoder
// component per input (bound to the opened input, for its stream information).
class TFFmpeg : public TTranscoder {
 public:
  explicit TFFmpeg(TCustomEncoder* parent);
  ~TFFmpeg() override;

  TFFDecoder* GetDecoder(int index);
  TInputOptions GetInputOptions(int index);
  void SetInputOptions(int index, const TInputOptions& value);
  void ClearInputOptions(int index);
  TOutputOptions GetOutputOptions(int index);
  void SetOutputOptions(int index, const TOutputOptions& value);
  void ClearOutputOptions(int index);
  TCustomEncoder* Parent() const { return FParent; }

 protected:
  void ReleasingFiles() override;

 private:
  std::vector<std::unique_ptr<TFFDecoder>> FDecoders;
  std::vector<std::unique_ptr<TInputOptions>> FInputOptions;
  std::vector<std::unique_ptr<TOutputOptions>> FOutputOptions;
  TCustomEncoder* FParent;
};

// The owning, ordered list of tasks.
class TFFmpegList {
 public:
  int Add(std::unique_ptr<TFFmpeg> task);
  void Clear();
  void Delete(int index);
  void Exchange(int a, int b);
  TFFmpeg* Get(int index) const { return FList[static_cast<size_t>(index)].get(); }
  // The position of the task whose transcoder is `sender` (an event's sender), or -1.
  int IndexOf(const void* sender) const;
  int GetCount() const { return static_cast<int>(FList.size()); }
  void Pause();
  void Resume();
  void Stop(bool wait);
  // Switches one post hook of every task on or off.
  void SetPostHook(TPostHook hook, bool value);

 private:
  std::vector<std::unique_ptr<TFFmpeg>> FList;
};

}  // namespace vx
