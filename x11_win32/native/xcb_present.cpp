// xcb_present.cpp: showing a window's buffer on the X server. With MIT-SHM the
// layer draws in a segment of ours (window_buffer) and only the changed area
// is put from it; a buffer of the layer's own is mirrored into a segment
// first; without MIT-SHM, PutImage requests in strips that fit the request limit.
#include <sys/ipc.h>
#include <sys/mman.h>
#include <sys/shm.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "xcb_internal.h"

namespace native::xcb {

namespace {

// PutImage's fixed part plus the BIG-REQUESTS length word.
constexpr size_t kPutImageHeader = 28;
// Shared-memory puts of more than this are split into bands (at most 8).
constexpr size_t kBandBytes = size_t{512} << 10;
// Larger strips gain nothing and only grow the staging buffer.
constexpr size_t kMaxStripBytes = size_t{8} << 20;
// What a batch of presents puts before it sends them.
constexpr uint64_t kBatchPartBytes = uint64_t{256} << 10;

uint32_t scale_channel(uint32_t value8, uint32_t mask) {
  if (mask == 0) return 0;
  const int shift = __builtin_ctz(mask);
  const int bits = __builtin_popcount(mask >> shift);
  const uint32_t top = bits >= 32 ? 0xffffffffu : (1u << bits) - 1;
  const uint32_t scaled = uint32_t((uint64_t(value8) * top + 127) / 255);
  return (scaled << shift) & mask;
}

const xcb_visualtype_t* root_visual(const xcb_screen_t* screen) {
  for (auto d = xcb_screen_allowed_depths_iterator(screen); d.rem; xcb_depth_next(&d))
    for (auto v = xcb_depth_visuals_iterator(d.data); v.rem; xcb_visualtype_next(&v))
      if (v.data->visual_id == screen->root_visual) return v.data;
  return nullptr;
}

const char* visual_class_name(uint8_t visual_class) {
  static const char* const kNames[] = {"StaticGray", "GrayScale",  "StaticColor",
                                       "PseudoColor", "TrueColor", "DirectColor"};
  return visual_class < 6 ? kNames[visual_class] : "unknown";
}

}  // namespace

void PixelFormat::convert_row(const uint32_t* in, int count, uint8_t* out) const {
  const int bytes = bits_per_pixel / 8;
  for (int i = 0; i < count; ++i) {
    const uint32_t p = in[i];
    const uint32_t v = fill_bits | scale_channel((p >> 16) & 0xff, red_mask) |
                       scale_channel((p >> 8) & 0xff, green_mask) |
                       scale_channel(p & 0xff, blue_mask);
    for (int b = 0; b < bytes; ++b) {
      const int shift = lsb_first ? 8 * b : 8 * (bytes - 1 - b);
      *out++ = uint8_t(v >> shift);
    }
  }
}

// ---- Shared segments ------------------------------------------------------------

ShmSegment::ShmSegment(xcb_connection_t* connection, size_t size)
    : connection_(connection), size_(std::max<size_t>(size, 1)) {
  shmid_ = shmget(IPC_PRIVATE, size_, IPC_CREAT | 0600);
  if (shmid_ < 0) return;
  void* addr = shmat(shmid_, nullptr, 0);
  if (addr == reinterpret_cast<void*>(-1)) {
    shmctl(shmid_, IPC_RMID, nullptr);
    return;
  }
  addr_ = static_cast<uint8_t*>(addr);
  seg_ = xcb_generate_id(connection_);
  attach_ = xcb_shm_attach_checked(connection_, seg_, shmid_, 0);
  answer_pending_ = true;
  xcb_flush(connection_);  // the server attaches while the pages are mapped below
  // Every page is written soon: one call maps them all, cheaper than a fault
  // per page (kernels before 5.14 refuse it, and the pages fault in as used).
  madvise(addr_, size_, MADV_POPULATE_WRITE);
}

bool ShmSegment::valid() {
  if (answer_pending_) {
    answer_pending_ = false;
    Reply<xcb_generic_error_t> error(xcb_request_check(connection_, attach_));
    // Marked for removal once the server holds it, the segment goes away when
    // both sides detach, even if this process dies.
    shmctl(shmid_, IPC_RMID, nullptr);
    attached_ = !error;
  }
  return attached_;
}

ShmSegment::~ShmSegment() {
  // The server handles the detach after any put still queued before it.
  if (valid()) xcb_shm_detach(connection_, seg_);
  if (addr_) shmdt(addr_);
}

// ---- Setup ----------------------------------------------------------------------

// Pixel values are RGB words: only a visual that maps them directly will do.
bool XcbBackend::read_pixel_format(std::string& why) {
  const xcb_visualtype_t* visual = root_visual(screen_);
  format_.depth = screen_->root_depth;
  if (!visual || (visual->_class != XCB_VISUAL_CLASS_TRUE_COLOR &&
                  visual->_class != XCB_VISUAL_CLASS_DIRECT_COLOR)) {
    why = "the screen has no TrueColor visual (its visual is " +
          std::string(visual ? visual_class_name(visual->_class) : "unknown") + ", depth " +
          std::to_string(format_.depth) + ")";
    return false;
  }
  const xcb_setup_t* setup = xcb_get_setup(connection_.get());
  format_.lsb_first = setup->image_byte_order == XCB_IMAGE_ORDER_LSB_FIRST;
  format_.bits_per_pixel = 0;
  for (auto it = xcb_setup_pixmap_formats_iterator(setup); it.rem; xcb_format_next(&it)) {
    if (it.data->depth == format_.depth) {
      format_.bits_per_pixel = it.data->bits_per_pixel;
      format_.scanline_pad = it.data->scanline_pad;
    }
  }
  if ((format_.bits_per_pixel != 16 && format_.bits_per_pixel != 24 &&
       format_.bits_per_pixel != 32) ||
      (format_.scanline_pad != 8 && format_.scanline_pad != 16 && format_.scanline_pad != 32)) {
    why = "the screen's pixel format is not supported (depth " + std::to_string(format_.depth) +
          ", " + std::to_string(format_.bits_per_pixel) + " bits per pixel)";
    return false;
  }
  format_.red_mask = visual->red_mask;
  format_.green_mask = visual->green_mask;
  format_.blue_mask = visual->blue_mask;
  const uint32_t depth_bits = format_.depth >= 32 ? 0xffffffffu : (1u << format_.depth) - 1;
  // A depth-32 visual's extra bits are alpha: make them opaque.
  format_.fill_bits = depth_bits & ~(visual->red_mask | visual->green_mask | visual->blue_mask);
  return true;
}

// The extension's answer was asked for with the set-up's first requests.
XcbBackend::ShmProbe XcbBackend::request_shm_probe() {
  xcb_connection_t* c = connection_.get();
  ShmProbe probe;
  const xcb_query_extension_reply_t* shm = xcb_get_extension_data(c, &xcb_shm_id);
  if (!shm || !shm->present) return probe;
  probe.first_event = shm->first_event;
  probe.version = xcb_shm_query_version(c);
  // A server elsewhere on the network cannot see our memory: one test attach tells.
  probe.segment = std::make_unique<ShmSegment>(c, 4096);
  return probe;
}

void XcbBackend::take_shm_probe(ShmProbe& probe) {
  if (!probe.segment) return;
  Reply<xcb_shm_query_version_reply_t> version(
      xcb_shm_query_version_reply(connection_.get(), probe.version, nullptr));
  if (version && probe.segment->valid()) {
    shm_ = true;
    shm_event_base_ = probe.first_event;
  }
  probe.segment.reset();
}

// ---- Presenting -----------------------------------------------------------------

void XcbBackend::present(NativeWindow* native_window, const uint32_t* pixels, int width,
                         int height, Box area) {
  ConnectionLock lock(mu_);
  XcbWindow* window = find(native_window);
  if (!window || lost_ || !pixels || width <= 0 || height <= 0 || width > 32767 ||
      height > 32767)
    return;
  const Box shown = area.intersect({0, 0, width, height});
  if (shown.empty()) return;
  ++stats_.presents;
  const uint64_t sent_before = stats_.bytes_sent;
  if (!(shm_ && !window->shm_failed && present_shm(*window, pixels, width, height, shown)))
    present_plain(*window, pixels, width, height, shown);
  if (batching_) {
    // A batch that puts much goes in parts, so the server copies one while
    // the next is drawn.
    batch_bytes_ += stats_.bytes_sent - sent_before;
    if (batch_bytes_ < kBatchPartBytes) return;
  }
  batch_bytes_ = 0;
  xcb_flush(connection_.get());
  check_connection();
}

// The batch's shield is the thread's outermost, taken before the lock and
// given up after it, so that the presents within it need no system calls.
void XcbBackend::batch_presents(bool on) {
  if (on) {
    if (!batch_shield_) batch_shield_.emplace();
    ConnectionLock lock(mu_);
    batching_ = true;
    return;
  }
  {
    ConnectionLock lock(mu_);
    if (!batching_) return;
    batching_ = false;
    batch_bytes_ = 0;
    if (!lost_) {
      xcb_flush(connection_.get());
      check_connection();
    }
  }
  batch_shield_.reset();
}

uint32_t* XcbBackend::window_buffer(NativeWindow* native_window, int width, int height) {
  ConnectionLock lock(mu_);
  XcbWindow* window = find(native_window);
  // Only words that are already the server's pixels can be shown as they are.
  if (!window || !shm_ || lost_ || !format_.identity() || width <= 0 || height <= 0 ||
      width > 32767 || height > 32767)
    return nullptr;
  auto segment = std::make_unique<ShmSegment>(connection_.get(), size_t(width) * size_t(height) * 4);
  wake_waiter();
  if (!segment->valid()) return nullptr;
  segment->width = width;
  segment->height = height;
  segment->window = window->id;
  buffers_.push_back(std::move(segment));
  return reinterpret_cast<uint32_t*>(buffers_.back()->data());
}

void XcbBackend::free_window_buffer(uint32_t* pixels) {
  ConnectionLock lock(mu_);
  auto it = std::find_if(buffers_.begin(), buffers_.end(), [pixels](const auto& buffer) {
    return reinterpret_cast<uint32_t*>(buffer->data()) == pixels;
  });
  if (it == buffers_.end()) return;
  // Never detached while the server may still read it.
  if ((*it)->puts_in_flight && !lost_) wait_for_segment(**it);
  buffers_.erase(it);
}

// Only puts from a window buffer read the layer's pixels late; the mirror
// segments and plain puts hold copies.
void XcbBackend::wait_for_presents(NativeWindow* native_window) {
  ConnectionLock lock(mu_);
  XcbWindow* window = find(native_window);
  if (!window || lost_) return;
  for (auto& buffer : buffers_)
    if (buffer->window == window->id && buffer->puts_in_flight) wait_for_segment(*buffer);
}

ShmSegment* XcbBackend::buffer_of(const uint32_t* pixels, int width, int height) const {
  for (const auto& buffer : buffers_)
    if (reinterpret_cast<const uint32_t*>(buffer->data()) == pixels && buffer->width == width &&
        buffer->height == height)
      return buffer.get();
  return nullptr;
}

void XcbBackend::put_segment(XcbWindow& window, ShmSegment& segment, Box area, int y0, int y1,
                             bool last) {
  // Requests are handled in order: the last put's completion covers all before it.
  xcb_shm_put_image(connection_.get(), window.id, gc_, uint16_t(segment.width),
                    uint16_t(segment.height), uint16_t(area.x0), uint16_t(y0),
                    uint16_t(area.x1 - area.x0), uint16_t(y1 - y0), int16_t(area.x0), int16_t(y0),
                    format_.depth, XCB_IMAGE_FORMAT_Z_PIXMAP, last ? 1 : 0, segment.id(), 0);
  ++stats_.shm_puts;
  if (last) ++segment.puts_in_flight;
}

bool XcbBackend::present_shm(XcbWindow& window, const uint32_t* pixels, int width, int height,
                             Box area) {
  xcb_connection_t* c = connection_.get();
  const size_t pixel_bytes = size_t(format_.bits_per_pixel / 8);
  const size_t area_row_bytes = size_t(area.x1 - area.x0) * pixel_bytes;
  if (ShmSegment* own = buffer_of(pixels, width, height)) {
    // Drawing does not wait for a put in flight: what it changes is damage the
    // next XFlush puts again, so the screen equals the buffer once that is done.
    put_segment(window, *own, area, area.y0, area.y1, true);
    stats_.bytes_sent += uint64_t(area_row_bytes) * uint64_t(area.y1 - area.y0);
    return true;
  }
  const size_t row_bytes = format_.row_bytes(width);
  if (!window.shm || window.shm->width != width || window.shm->height != height) {
    if (window.shm && window.shm->puts_in_flight) wait_for_segment(*window.shm);
    window.shm.reset();
    auto segment = std::make_unique<ShmSegment>(c, row_bytes * size_t(height));
    wake_waiter();
    if (!segment->valid()) {
      window.shm_failed = true;
      return false;
    }
    segment->width = width;
    segment->height = height;
    window.shm = std::move(segment);
  }
  ShmSegment& segment = *window.shm;
  if (segment.puts_in_flight) wait_for_segment(segment);
  if (lost_) return true;

  const int area_width = area.x1 - area.x0;
  const bool identity = format_.identity();
  // Large areas go out in bands, each sent as soon as it is copied, so that
  // the server copies one band while we fill the next.
  const int band_count =
      int(std::clamp<size_t>(area_row_bytes * size_t(area.y1 - area.y0) / kBandBytes, 1, 8));
  const int band_rows = (area.y1 - area.y0 + band_count - 1) / band_count;
  for (int band = area.y0; band < area.y1; band += band_rows) {
    const int band_end = std::min(band + band_rows, area.y1);
    for (int y = band; y < band_end; ++y) {
      const uint32_t* from = pixels + size_t(y) * size_t(width) + size_t(area.x0);
      uint8_t* to = segment.data() + size_t(y) * row_bytes + size_t(area.x0) * pixel_bytes;
      if (identity)
        std::memcpy(to, from, area_row_bytes);
      else
        format_.convert_row(from, area_width, to);
    }
    const bool last = band_end == area.y1;
    put_segment(window, segment, area, band, band_end, last);
    if (!last) xcb_flush(c);
  }
  stats_.bytes_sent += uint64_t(area_row_bytes) * uint64_t(area.y1 - area.y0);
  return true;
}

void XcbBackend::present_plain(XcbWindow& window, const uint32_t* pixels, int width, int,
                               Box area) {
  xcb_connection_t* c = connection_.get();
  const int area_width = area.x1 - area.x0;
  const size_t row_bytes = format_.row_bytes(area_width);
  const size_t room =
      std::min(max_request_bytes_ > kPutImageHeader ? max_request_bytes_ - kPutImageHeader : 0,
               kMaxStripBytes);
  const int strip_rows = int(std::min<size_t>(room / row_bytes, size_t(area.y1 - area.y0)));
  if (strip_rows < 1) return;  // no server limits a request below one row of 32767 pixels
  // Whole rows of our own layout can go out straight from the buffer.
  const bool direct = format_.identity() && area_width == width;
  if (!direct) strip_.assign(row_bytes * size_t(strip_rows), 0);

  for (int y = area.y0; y < area.y1; y += strip_rows) {
    const int rows = std::min(strip_rows, area.y1 - y);
    const uint8_t* data;
    if (direct) {
      data = reinterpret_cast<const uint8_t*>(pixels + size_t(y) * size_t(width));
    } else {
      for (int r = 0; r < rows; ++r) {
        const uint32_t* from = pixels + size_t(y + r) * size_t(width) + size_t(area.x0);
        uint8_t* to = strip_.data() + size_t(r) * row_bytes;
        if (format_.identity())
          std::memcpy(to, from, size_t(area_width) * 4);
        else
          format_.convert_row(from, area_width, to);
      }
      data = strip_.data();
    }
    xcb_put_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, window.id, gc_, uint16_t(area_width),
                  uint16_t(rows), int16_t(area.x0), int16_t(y), 0, format_.depth,
                  uint32_t(row_bytes * size_t(rows)), data);
    ++stats_.put_requests;
    stats_.bytes_sent += uint64_t(row_bytes) * uint64_t(rows);
  }
}

void XcbBackend::wait_for_segment(ShmSegment& segment) {
  xcb_connection_t* c = connection_.get();
  // The completion may already be here; other events read meanwhile become messages.
  read_queued_events();
  while (segment.puts_in_flight) {
    xcb_generic_event_t* event = xcb_poll_for_event(c);
    if (!event) break;
    handle_event(event);
    std::free(event);
  }
  if (!segment.puts_in_flight) return;
  // Once this reply is here the server has finished the put (or refused it);
  // its completion, queued before the reply, is consumed now so that it cannot
  // later release a newer put.
  Reply<xcb_get_input_focus_reply_t> focus(
      xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
  read_queued_events();
  wake_waiter();
  segment.puts_in_flight = 0;
  check_connection();
}

void XcbBackend::note_completion(const xcb_generic_event_t* event) {
  const auto* done = reinterpret_cast<const xcb_shm_completion_event_t*>(event);
  const auto done_with = [done](ShmSegment& segment) {
    if (segment.id() == done->shmseg && segment.puts_in_flight) --segment.puts_in_flight;
  };
  for (auto& window : windows_)
    if (window->shm) done_with(*window->shm);
  for (auto& buffer : buffers_) done_with(*buffer);
}

}  // namespace native::xcb
