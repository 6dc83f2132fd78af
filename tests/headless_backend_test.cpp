// headless_backend_test.cpp: the in-memory backend that the layer's tests run
// on: what its test API posts, what it records when presenting, and that a
// destroyed window leaves no message behind that would point at it.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <vector>

#include "box_printer.h"
#include "native/headless.h"

namespace {

using native::HeadlessBackend;
using native::Message;
using native::MessageType;

// Takes messages in queue order until next_message returns false, so the queue is empty
// afterwards. A second drain in the same test therefore sees only what was posted since the first.
std::vector<Message> drain(HeadlessBackend& backend) {
  std::vector<Message> all;
  Message m;
  while (backend.next_message(m)) all.push_back(m);
  return all;
}

TEST(HeadlessBackend, IsReachableWhileAliveAndHasAFixedScreen) {
  {
    // The inner scope destroys the backend before the last expectation, which then checks that
    // current() has gone back to null instead of keeping the old pointer.
    auto backend = native::make_headless_backend();
    EXPECT_EQ(HeadlessBackend::current(), backend.get());
    EXPECT_EQ(backend->screen_width(), 1920);
    EXPECT_EQ(backend->screen_height(), 1080);
  }
  EXPECT_EQ(HeadlessBackend::current(), nullptr);
}

TEST(HeadlessBackend, WindowsStartHiddenAndShowPostsAWholePaint) {
  HeadlessBackend backend;
  native::NativeWindow* w = backend.create_window(30, 40, 200, 100);
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(backend.title(w), "Tamsel");
  EXPECT_FALSE(backend.shown(w));
  // Draining before show proves that creating the window queues nothing, so the single Paint found
  // below must come from show itself.
  EXPECT_TRUE(drain(backend).empty());
  backend.show(w);
  EXPECT_TRUE(backend.shown(w));
  const std::vector<Message> messages = drain(backend);
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].type, MessageType::Paint);
  EXPECT_EQ(messages[0].window, w);
  EXPECT_EQ(messages[0].x, 0);
  EXPECT_EQ(messages[0].width, 200);
  EXPECT_EQ(messages[0].height, 100);

  backend.set_title(w, "mivane - util_slabform");
  backend.move(w, 5, 6);
  backend.resize(w, 300, 50);  // the layer reports its own resizes: no message
  EXPECT_TRUE(drain(backend).empty());
  EXPECT_EQ(backend.title(w), "mivane - util_slabform");
  const native::Box outer = backend.outer_rect(w);
  // A Box holds two corners, not a corner and a size: moved to (5, 6) and resized to 300 x 50, the
  // window ends at 5 + 300 = 305 and 6 + 50 = 56.
  EXPECT_EQ(outer, (native::Box{5, 6, 305, 56}));
  backend.hide(w);
  EXPECT_FALSE(backend.shown(w));
}

TEST(HeadlessBackend, PresentRecordsTheAreaAndWhatTheWindowShows) {
  HeadlessBackend backend;
  native::NativeWindow* w = backend.create_window(0, 0, 4, 3);
  std::vector<uint32_t> pixels(12, 0x111111);
  // The buffer is row by row, 4 pixels wide, so (1, 1) is at index 1 * 4 + 1 = 5.
  pixels[5] = 0xabcdef;  // (1, 1)
  // The right and bottom edges of the area are exclusive: {1, 1, 3, 2} covers only (1, 1) and (2,
  // 1), which is why (0, 0) still reads 0 below.
  backend.present(w, pixels.data(), 4, 3, {1, 1, 3, 2});
  EXPECT_EQ(backend.present_count(w), 1);
  const native::Box last = backend.last_presented(w);
  EXPECT_EQ(last.x0, 1);
  EXPECT_EQ(last.x1, 3);
  EXPECT_EQ(backend.screen_pixel(w, 1, 1), 0xabcdefu);
  EXPECT_EQ(backend.screen_pixel(w, 2, 1), 0x111111u);
  EXPECT_EQ(backend.screen_pixel(w, 0, 0), 0u);  // never presented
  // Areas beyond the buffer are clipped, never read.
  backend.present(w, pixels.data(), 4, 3, {-100, -100, 100, 100});
  // Clipped to 4 x 3, the oversized area is the whole buffer, so the corner left out by the first
  // present now has its colour.
  EXPECT_EQ(backend.screen_pixel(w, 0, 0), 0x111111u);
  EXPECT_EQ(backend.present_count(w), 2);
}

TEST(HeadlessBackend, PostersFillTheMessageFields) {
  HeadlessBackend backend;
  native::NativeWindow* w = backend.create_window(100, 200, 50, 50);
  // Positions are relative to the window and may be negative; the root position adds the window's
  // origin, here 100 - 5 = 95 and 200 + 7 = 207.
  backend.post_move(w, -5, 7, 0x100);
  backend.post_key(w, true, 'C', 46, "\x03", 0x4);
  backend.post_key(w, false, 'C', 46, "ignored on release", 0x4);
  backend.post_key(w, true, 13, 28, "\r", 0, true);
  backend.post_button(w, true, 3, 10, 11, 0x400);
  backend.post_wheel(w, -360, 12, 13, 0);
  backend.post_resize(w, 0, 0);
  backend.post_close(w);
  backend.post_quit();
  const std::vector<Message> m = drain(backend);
  // One message per post above, in the same order. This has to be an ASSERT, because the checks
  // below index up to m[8].
  ASSERT_EQ(m.size(), 9u);

  EXPECT_EQ(m[0].type, MessageType::MouseMove);
  EXPECT_EQ(m[0].x, -5);
  EXPECT_EQ(m[0].x_root, 95);
  EXPECT_EQ(m[0].y_root, 207);
  EXPECT_EQ(m[0].state, 0x100u);

  EXPECT_EQ(m[1].type, MessageType::KeyDown);
  EXPECT_EQ(m[1].vk, unsigned('C'));
  EXPECT_EQ(m[1].scan, 46u);
  EXPECT_EQ(m[1].text, "\x03");
  EXPECT_EQ(m[1].state, 0x4u);
  EXPECT_EQ(m[1].x, -5);  // keys carry the pointer's last position
  EXPECT_FALSE(m[1].extended);
  EXPECT_EQ(m[2].type, MessageType::KeyUp);
  EXPECT_EQ(m[2].text, "");
  EXPECT_TRUE(m[3].extended);

  EXPECT_EQ(m[4].type, MessageType::ButtonDown);
  EXPECT_EQ(m[4].button, 3);
  EXPECT_EQ(m[4].y, 11);
  EXPECT_EQ(m[5].type, MessageType::Wheel);
  EXPECT_EQ(m[5].wheel_delta, -360);

  EXPECT_EQ(m[6].type, MessageType::Size);
  EXPECT_EQ(m[6].width, 0);
  EXPECT_EQ(m[6].height, 0);
  EXPECT_EQ(backend.outer_rect(w).x1, 100);  // minimised: the client size is 0 x 0
  EXPECT_EQ(m[7].type, MessageType::Close);
  EXPECT_EQ(m[7].window, w);
  EXPECT_EQ(m[8].type, MessageType::Quit);
  // Quit concerns the whole queue and not one window, so its window is null and a reader must not
  // use it unchecked.
  EXPECT_EQ(m[8].window, nullptr);
}

TEST(HeadlessBackend, DestroyingAWindowDropsItsQueuedMessages) {
  HeadlessBackend backend;
  native::NativeWindow* a = backend.create_window(0, 0, 10, 10);
  native::NativeWindow* b = backend.create_window(0, 0, 10, 10);
  // The messages for a lie on both sides of the one for b, so dropping them has to search the
  // whole queue and leave b's in place.
  backend.post_close(a);
  backend.post_close(b);
  backend.post_close(a);
  backend.destroy_window(a);
  EXPECT_FALSE(backend.owns(a));
  const std::vector<Message> m = drain(backend);
  ASSERT_EQ(m.size(), 1u);
  EXPECT_EQ(m[0].window, b);
  // A destroyed (or foreign) window takes no more messages.
  backend.post_close(a);
  EXPECT_TRUE(drain(backend).empty());
}

// The layer waits without its lock; a test thread may post meanwhile.
TEST(HeadlessBackend, WaitReturnsWhenAnotherThreadPosts) {
  HeadlessBackend backend;
  native::NativeWindow* w = backend.create_window(0, 0, 10, 10);
  // The delay lets the main thread reach its wait first. If the post wins the race all the same,
  // the wait finds a queued message and returns, so the outcome does not depend on timing.
  std::thread poster([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    backend.post_close(w);
  });
  backend.wait_message(-1);
  // The thread uses backend and w by reference, so it has to be joined before they go out of
  // scope.
  poster.join();
  Message m;
  ASSERT_TRUE(backend.next_message(m));
  EXPECT_EQ(m.type, MessageType::Close);
  backend.post_quit();
  backend.wait_message(-1);  // something is queued: returns at once
  // Waiting does not take the message out: the Close was removed by next_message above, and the
  // Quit is still queued.
  EXPECT_EQ(backend.pending(), 1u);
}

}  // namespace
