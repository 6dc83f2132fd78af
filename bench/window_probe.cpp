// window_probe: starts a window program on the X server in DISPLAY and times
// it from fork to its top-level window mapped and painted, then measures its
// CPU time while idle and its peak resident memory. Used by window_cost_xvfb.sh.
// The pixels are read through MIT-SHM where the server offers it, so that a
// look at a large window costs the server one copy, not a megabyte-sized reply.
#include <poll.h>
#include <signal.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/shm.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double ms_between(Clock::time_point a, Clock::time_point b) {
  return std::chrono::duration<double, std::milli>(b - a).count();
}

// An image that stays the same this long counts as the finished paint.
constexpr double kSettleMs = 20;
constexpr auto kMapTimeout = std::chrono::seconds(10);
constexpr auto kPaintTimeout = std::chrono::seconds(3);
constexpr auto kSettleAfterExit = std::chrono::milliseconds(300);

struct Options {
  int runs = 5;
  double idle_seconds = 5;
  std::string title;  // empty: the first top-level window mapped
  double poll_ms = 1;  // between two looks at the pixels
  std::vector<std::string> environment;  // NAME=VALUE set for the program only
  pid_t also = 0;  // a process whose run time while idle is measured too (the X server)
  std::vector<char*> command;
};

struct Run {
  double map_ms = -1, first_paint_ms = -1, painted_ms = -1;
  double start_cpu_ms = -1;  // CPU the program used until painted
  double idle_cpu_ms = -1;   // per-thread run time (ns resolution) while idle
  double idle_tick_ms = -1;  // utime + stime of /proc/PID/stat (clock ticks)
  double also_cpu_ms = -1;   // run time of the --also process meanwhile
  long hwm_kb = -1, rss_kb = -1;
};

// ---- /proc ----------------------------------------------------------------------

// Sum of the run time (first field of schedstat, ns) of the process's threads.
double thread_cpu_ms(pid_t pid) {
  const std::string dir = "/proc/" + std::to_string(pid) + "/task";
  DIR* tasks = opendir(dir.c_str());
  if (!tasks) return -1;
  double total = 0;
  while (dirent* entry = readdir(tasks)) {
    if (entry->d_name[0] == '.') continue;
    std::ifstream in(dir + "/" + entry->d_name + "/schedstat");
    unsigned long long ns = 0;
    if (in >> ns) total += double(ns) / 1e6;
  }
  closedir(tasks);
  return total;
}

// utime + stime of /proc/PID/stat, in milliseconds.
double tick_cpu_ms(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(in, line)) return -1;
  const size_t paren = line.rfind(')');
  if (paren == std::string::npos) return -1;
  std::istringstream fields(line.substr(paren + 2));
  std::string field;
  unsigned long long utime = 0, stime = 0;
  // After the name: state is field 3; utime and stime are fields 14 and 15.
  for (int index = 3; index <= 15 && fields >> field; ++index) {
    if (index == 14) utime = std::strtoull(field.c_str(), nullptr, 10);
    if (index == 15) stime = std::strtoull(field.c_str(), nullptr, 10);
  }
  return double(utime + stime) * 1000.0 / double(sysconf(_SC_CLK_TCK));
}

long status_kb(pid_t pid, const char* key) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  const size_t length = std::strlen(key);
  while (std::getline(in, line))
    if (line.compare(0, length, key) == 0 && line.size() > length && line[length] == ':')
      return std::strtol(line.c_str() + length + 1, nullptr, 10);
  return -1;
}

// ---- X --------------------------------------------------------------------------

class Probe {
 public:
  bool connect() {
    c_ = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(c_)) return false;
    root_ = xcb_setup_roots_iterator(xcb_get_setup(c_)).data->root;
    const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    xcb_generic_error_t* error = xcb_request_check(
        c_, xcb_change_window_attributes_checked(c_, root_, XCB_CW_EVENT_MASK, &mask));
    if (error) {
      std::free(error);
      return false;
    }
    wm_name_ = atom("WM_NAME");
    net_wm_name_ = atom("_NET_WM_NAME");
    attach_segment();
    return true;
  }
  ~Probe() {
    if (segment_) shmdt(segment_);
    if (c_) xcb_disconnect(c_);
  }

  void drain() {
    while (xcb_generic_event_t* event = xcb_poll_for_event(c_)) std::free(event);
  }

  // Waits for the MapNotify of a top-level window (with `title`, when given);
  // 0 on timeout or when the program ended. `mapped_at` is when the event was
  // read, before its title was asked for.
  xcb_window_t wait_map(const std::string& title, pid_t pid, Clock::time_point deadline,
                        Clock::time_point& mapped_at) {
    pollfd fd{xcb_get_file_descriptor(c_), POLLIN, 0};
    while (Clock::now() < deadline) {
      xcb_generic_event_t* event = xcb_poll_for_event(c_);
      if (!event) {
        if (xcb_connection_has_error(c_)) return 0;
        int status = 0;
        if (waitpid(pid, &status, WNOHANG) == pid) return 0;
        poll(&fd, 1, 5);
        continue;
      }
      xcb_window_t mapped = 0;
      mapped_at = Clock::now();
      if ((event->response_type & 0x7f) == XCB_MAP_NOTIFY) {
        const auto* map = reinterpret_cast<xcb_map_notify_event_t*>(event);
        if (map->event == root_ && !map->override_redirect) mapped = map->window;
      }
      std::free(event);
      if (mapped && (title.empty() || name_of(mapped) == title)) return mapped;
    }
    return 0;
  }

  // The window's pixels (depth bits only), empty when it is gone.
  bool image(xcb_window_t window, std::vector<uint32_t>& out) {
    xcb_get_geometry_reply_t* geometry =
        xcb_get_geometry_reply(c_, xcb_get_geometry(c_, window), nullptr);
    if (!geometry) return false;
    const uint16_t width = geometry->width, height = geometry->height;
    std::free(geometry);
    if (shared_image(window, width, height, out)) return true;
    xcb_get_image_reply_t* reply = xcb_get_image_reply(
        c_, xcb_get_image(c_, XCB_IMAGE_FORMAT_Z_PIXMAP, window, 0, 0, width, height, ~0u),
        nullptr);
    if (!reply) return false;
    const uint8_t* data = xcb_get_image_data(reply);
    const size_t bytes = size_t(xcb_get_image_data_length(reply));
    out.assign(bytes / 4, 0);
    std::memcpy(out.data(), data, out.size() * 4);
    for (uint32_t& p : out) p &= 0xffffff;
    std::free(reply);
    return true;
  }

 private:
  // A segment as large as the screen, attached and touched once here, so that
  // no look pays for the first use of its pages on either side.
  void attach_segment() {
    const xcb_query_extension_reply_t* shm = xcb_get_extension_data(c_, &xcb_shm_id);
    if (!shm || !shm->present) return;
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c_)).data;
    segment_size_ = size_t(screen->width_in_pixels) * screen->height_in_pixels * 4;
    const int id = shmget(IPC_PRIVATE, segment_size_, IPC_CREAT | 0600);
    if (id < 0) return;
    void* address = shmat(id, nullptr, 0);
    seg_ = xcb_generate_id(c_);
    xcb_generic_error_t* error = xcb_request_check(c_, xcb_shm_attach_checked(c_, seg_, id, 0));
    shmctl(id, IPC_RMID, nullptr);
    if (address == reinterpret_cast<void*>(-1)) return;
    if (error) {
      std::free(error);
      shmdt(address);
      return;
    }
    segment_ = static_cast<uint32_t*>(address);
    std::vector<uint32_t> warm;
    shared_image(root_, screen->width_in_pixels, screen->height_in_pixels, warm);
  }

  bool shared_image(xcb_window_t window, uint16_t width, uint16_t height,
                    std::vector<uint32_t>& out) {
    const size_t pixels = size_t(width) * height;
    if (!segment_ || pixels * 4 > segment_size_) return false;
    xcb_shm_get_image_reply_t* reply = xcb_shm_get_image_reply(
        c_,
        xcb_shm_get_image(c_, window, 0, 0, width, height, ~0u, XCB_IMAGE_FORMAT_Z_PIXMAP, seg_,
                          0),
        nullptr);
    if (!reply) return false;
    std::free(reply);
    out.assign(segment_, segment_ + pixels);
    for (uint32_t& p : out) p &= 0xffffff;
    return true;
  }

  xcb_atom_t atom(const char* name) {
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
        c_, xcb_intern_atom(c_, 0, uint16_t(std::strlen(name)), name), nullptr);
    const xcb_atom_t result = reply ? reply->atom : 0;
    std::free(reply);
    return result;
  }
  std::string property(xcb_window_t window, xcb_atom_t name) {
    xcb_get_property_reply_t* reply = xcb_get_property_reply(
        c_, xcb_get_property(c_, 0, window, name, XCB_GET_PROPERTY_TYPE_ANY, 0, 256), nullptr);
    if (!reply) return {};
    std::string value(static_cast<const char*>(xcb_get_property_value(reply)),
                      size_t(xcb_get_property_value_length(reply)));
    std::free(reply);
    return value;
  }
  std::string name_of(xcb_window_t window) {
    const std::string name = property(window, net_wm_name_);
    return name.empty() ? property(window, wm_name_) : name;
  }

  xcb_connection_t* c_ = nullptr;
  xcb_window_t root_ = 0;
  uint32_t* segment_ = nullptr;  // null: plain GetImage
  size_t segment_size_ = 0;
  xcb_shm_seg_t seg_ = 0;
  xcb_atom_t wm_name_ = 0, net_wm_name_ = 0;
};

bool uniform(const std::vector<uint32_t>& pixels) {
  return std::all_of(pixels.begin(), pixels.end(), [&](uint32_t p) { return p == pixels[0]; });
}

pid_t start(const Options& options) {
  const pid_t pid = fork();
  if (pid == 0) {
    const int null_fd = open("/dev/null", O_WRONLY);
    dup2(null_fd, 1);
    dup2(null_fd, 2);
    for (const std::string& assignment : options.environment)
      putenv(const_cast<char*>(assignment.c_str()));  // the child's own copy of the options
    execvp(options.command[0], options.command.data());
    _exit(127);
  }
  return pid;
}

void stop(pid_t pid) {
  kill(pid, SIGTERM);
  const auto deadline = Clock::now() + std::chrono::seconds(2);
  int status = 0;
  while (waitpid(pid, &status, WNOHANG) == 0) {
    if (Clock::now() > deadline) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

bool measure(Probe& probe, const Options& options, Run& run, std::string& error) {
  probe.drain();
  const auto t0 = Clock::now();
  const pid_t pid = start(options);
  if (pid < 0) {
    error = std::string("fork: ") + std::strerror(errno);
    return false;
  }
  Clock::time_point mapped_at;
  const xcb_window_t window = probe.wait_map(options.title, pid, t0 + kMapTimeout, mapped_at);
  if (!window) {
    error = "no window was mapped (is the program installed and the title right?)";
    stop(pid);
    return false;
  }
  run.map_ms = ms_between(t0, mapped_at);

  // Polls the pixels every poll_ms: the first non-uniform image is the
  // first paint; the first image of a run that holds kSettleMs is "painted".
  std::vector<uint32_t> pixels, last;
  Clock::time_point shown{}, next = Clock::now();
  const auto deadline = Clock::now() + kPaintTimeout;
  while (Clock::now() < deadline) {
    if (!probe.image(window, pixels)) break;
    const auto now = Clock::now();
    if (!uniform(pixels)) {
      if (run.first_paint_ms < 0) run.first_paint_ms = ms_between(t0, now);
      if (pixels != last) {
        shown = now;
        last.swap(pixels);
      } else if (ms_between(shown, now) >= kSettleMs) {
        run.painted_ms = ms_between(t0, shown);
        break;
      }
    }
    next += std::chrono::duration_cast<Clock::duration>(
        std::chrono::duration<double, std::milli>(options.poll_ms));
    std::this_thread::sleep_until(std::max(next, Clock::now()));
  }
  if (run.painted_ms < 0) {
    error = "the window was not painted within 3 s";
    stop(pid);
    return false;
  }

  const double cpu0 = thread_cpu_ms(pid), ticks0 = tick_cpu_ms(pid);
  const double also0 = options.also ? thread_cpu_ms(options.also) : 0;
  run.start_cpu_ms = cpu0;
  std::this_thread::sleep_for(std::chrono::duration<double>(std::max(options.idle_seconds, 2.0)));
  run.idle_cpu_ms = thread_cpu_ms(pid) - cpu0;
  if (options.also) run.also_cpu_ms = thread_cpu_ms(options.also) - also0;
  run.idle_tick_ms = tick_cpu_ms(pid) - ticks0;
  run.hwm_kb = status_kb(pid, "VmHWM");
  run.rss_kb = status_kb(pid, "VmRSS");
  stop(pid);
  // The server tears the old client down after it died; a start right away
  // would wait for that (tens of milliseconds) in its connection set-up.
  std::this_thread::sleep_for(kSettleAfterExit);
  return true;
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const size_t n = values.size();
  return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

int usage() {
  std::fprintf(stderr,
               "usage: window_probe [--runs N] [--idle SECONDS] [--poll-ms MS] [--title TEXT] "
               "[--env NAME=VALUE]... [--also PID] -- program [args...]\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  int i = 1;
  for (; i < argc && std::strcmp(argv[i], "--") != 0; ++i) {
    if (i + 1 >= argc) return usage();
    if (std::strcmp(argv[i], "--runs") == 0)
      options.runs = std::atoi(argv[++i]);
    else if (std::strcmp(argv[i], "--idle") == 0)
      options.idle_seconds = std::atof(argv[++i]);
    else if (std::strcmp(argv[i], "--poll-ms") == 0)
      options.poll_ms = std::atof(argv[++i]);
    else if (std::strcmp(argv[i], "--title") == 0)
      options.title = argv[++i];
    else if (std::strcmp(argv[i], "--env") == 0 && std::strchr(argv[i + 1], '='))
      options.environment.push_back(argv[++i]);
    else if (std::strcmp(argv[i], "--also") == 0)
      options.also = pid_t(std::atoi(argv[++i]));
    else
      return usage();
  }
  if (i + 1 >= argc || options.runs < 1 || !(options.poll_ms > 0)) return usage();
  options.command.assign(argv + i + 1, argv + argc);
  options.command.push_back(nullptr);

  Probe probe;
  if (!probe.connect()) {
    std::fprintf(stderr, "window_probe: cannot watch the X server in DISPLAY\n");
    return 1;
  }
  std::vector<Run> runs;
  for (int n = 1; n <= options.runs; ++n) {
    Run run;
    std::string error;
    if (!measure(probe, options, run, error)) {
      std::fprintf(stderr, "window_probe: %s: %s\n", options.command[0], error.c_str());
      return 1;
    }
    std::printf(
        "run %d: mapped %.2f ms, first paint %.2f ms, painted %.2f ms, start CPU %.2f ms, "
        "peak RSS %ld kB (now %ld kB), idle CPU %.3f ms (ticks %.0f ms) in %.0f s\n",
        n, run.map_ms, run.first_paint_ms, run.painted_ms, run.start_cpu_ms, run.hwm_kb,
        run.rss_kb, run.idle_cpu_ms, run.idle_tick_ms, std::max(options.idle_seconds, 2.0));
    runs.push_back(run);
  }
  auto med = [&](double Run::*field) {
    std::vector<double> values;
    for (const Run& run : runs) values.push_back(run.*field);
    return median(values);
  };
  std::vector<double> hwm;
  for (const Run& run : runs) hwm.push_back(double(run.hwm_kb));
  std::printf(
      "median map_ms=%.2f first_paint_ms=%.2f painted_ms=%.2f start_cpu_ms=%.2f hwm_kb=%.0f "
      "idle_cpu_ms=%.3f idle_tick_ms=%.0f also_cpu_ms=%.3f\n",
      med(&Run::map_ms), med(&Run::first_paint_ms), med(&Run::painted_ms),
      med(&Run::start_cpu_ms), median(hwm), med(&Run::idle_cpu_ms), med(&Run::idle_tick_ms),
      med(&Run::also_cpu_ms));
  return 0;
}
