#pragma once
// Moving work from worker threads to the UI thread (message boxes, control updates).
#include <functional>

namespace plenvo {

bool IsUiThread();
// Runs `fn` on the UI thread: directly when called there, otherwise queued (the
// caller does not wait).
void RunOnUiThread(std::function<void()> fn);
// Runs `fn` on the UI thread and waits for it; for workers that need the answer
// (a message box's button). Called on the UI thread it simply runs `fn`.
void RunOnUiThreadAndWait(const std::function<void()>& fn);

} // namespace plenvo
