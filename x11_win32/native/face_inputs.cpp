// face_inputs.cpp: every path a fontconfig configuration's answer depends on.
// Start at inputs_of: what fontconfig lists (configuration files and
// directories, font and cache directories), the targets of every <include>
// in those files, found there or not, and the places of a user's configuration.
#include "face_inputs.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <set>
#include <utility>

#include "face_cache.h"

namespace native {

namespace {

// $HOME, or empty when it is not an absolute path.
std::string home_dir() {
  const char* home = std::getenv("HOME");
  return home && home[0] == '/' ? home : "";
}

// $XDG_CONFIG_HOME, else ~/.config; empty without either.
std::string config_home() {
  const char* config_home = std::getenv("XDG_CONFIG_HOME");
  if (config_home && config_home[0] == '/') return config_home;
  const std::string home = home_dir();
  return home.empty() ? "" : home + "/.config";
}

// Where fontconfig looks for a user's configuration, whether or not it is there.
std::vector<std::string> user_configuration_paths() {
  const std::string home = home_dir(), config = config_home();
  std::vector<std::string> paths;
  if (!config.empty()) {
    const std::string user_dir = config + "/fontconfig";
    paths = {user_dir, user_dir + "/fonts.conf", user_dir + "/conf.d"};
  }
  if (!home.empty()) {
    paths.push_back(home + "/.fonts.conf");
    paths.push_back(home + "/.fonts.conf.d");
  }
  return paths;
}

std::string parent_of(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash != std::string::npos && slash > 0 ? path.substr(0, slash) : "";
}

std::string trimmed(const std::string& text) {
  const char* space = " \t\r\n";
  const std::size_t begin = text.find_first_not_of(space);
  if (begin == std::string::npos) return {};
  return text.substr(begin, text.find_last_not_of(space) - begin + 1);
}

std::string without_comments(const std::string& xml) {
  std::string out;
  for (std::size_t at = 0;;) {
    const std::size_t open = xml.find("<!--", at);
    out.append(xml, at, open == std::string::npos ? std::string::npos : open - at);
    if (open == std::string::npos) return out;
    const std::size_t close = xml.find("-->", open + 4);
    if (close == std::string::npos) return out;
    at = close + 3;
  }
}

struct Include {
  std::string target;
  bool xdg = false;  // prefix="xdg": below the user's configuration home
};

// The <include> elements of a configuration file, read loosely: a path too
// many only makes the cache a little more careful.
std::vector<Include> includes_in(const std::string& text) {
  const std::string xml = without_comments(text);
  std::vector<Include> includes;
  for (std::size_t at = xml.find("<include"); at != std::string::npos;
       at = xml.find("<include", at + 1)) {
    const std::size_t tag_end = xml.find('>', at);
    if (tag_end == std::string::npos) break;
    const char after = xml[at + 8];
    if (after != ' ' && after != '\t' && after != '\n' && after != '\r' && after != '>') continue;
    if (xml[tag_end - 1] == '/') continue;  // an empty element names nothing
    const std::size_t content_end = xml.find("</include>", tag_end);
    if (content_end == std::string::npos) break;
    const std::string attributes = xml.substr(at, tag_end - at);
    Include include;
    include.target = trimmed(xml.substr(tag_end + 1, content_end - tag_end - 1));
    include.xdg = attributes.find("prefix=\"xdg\"") != std::string::npos ||
                  attributes.find("prefix='xdg'") != std::string::npos;
    if (!include.target.empty()) includes.push_back(std::move(include));
  }
  return includes;
}

// Every path an include may name: under the configuration home, the home
// directory or, for a relative one, each directory configurations are read from.
void add_include_paths(const Include& include, const std::set<std::string>& bases,
                       std::set<std::string>& inputs) {
  const std::string& target = include.target;
  if (include.xdg) {
    const std::string config = config_home();
    if (!config.empty()) inputs.insert(config + "/" + target);
  } else if (target[0] == '~') {
    const std::string home = home_dir();
    if (!home.empty()) inputs.insert(home + target.substr(1));
  } else if (target[0] == '/') {
    inputs.insert(target);
  } else {
    for (const std::string& base : bases) inputs.insert(base + "/" + target);
  }
}

// fontconfig lists the configuration files it read, not the optional
// includes it found missing; one that appears later may change the answer,
// so every include's target is an input, there or not.
void add_include_targets(const std::set<std::string>& files, std::set<std::string>& inputs) {
  constexpr std::size_t kMaxConfigBytes = 1 << 20;
  std::set<std::string> bases;
  for (const std::string& file : files)
    if (std::string dir = parent_of(file); !dir.empty()) bases.insert(std::move(dir));
  if (const char* path = std::getenv("FONTCONFIG_PATH")) {
    const std::string list = path;
    for (std::size_t begin = 0; begin <= list.size();) {
      const std::size_t colon = std::min(list.find(':', begin), list.size());
      if (colon > begin) bases.insert(list.substr(begin, colon - begin));
      begin = colon + 1;
    }
  }
  for (const std::string& file : files) {
    const int fd = open(file.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) continue;
    std::string text;
    const bool read = read_regular_file(fd, kMaxConfigBytes, text);
    close(fd);
    if (!read) continue;
    for (const Include& include : includes_in(text)) add_include_paths(include, bases, inputs);
  }
}

}  // namespace

std::vector<std::string> inputs_of(FcConfig* config) {
  std::set<std::string> inputs;
  const auto add_list = [&](FcStrList* list) {
    if (!list) return;
    while (FcChar8* path = FcStrListNext(list)) inputs.insert(reinterpret_cast<const char*>(path));
    FcStrListDone(list);
  };
  add_list(FcConfigGetConfigFiles(config));
  const std::set<std::string> files = inputs;
  // A file added next to a configuration file (conf.d, local.conf) is a change.
  for (const std::string& path : files)
    if (std::string dir = parent_of(path); !dir.empty()) inputs.insert(std::move(dir));
  add_include_targets(files, inputs);
  add_list(FcConfigGetConfigDirs(config));
  add_list(FcConfigGetFontDirs(config));
  add_list(FcConfigGetCacheDirs(config));
  for (std::string& path : user_configuration_paths()) inputs.insert(std::move(path));
  return {inputs.begin(), inputs.end()};
}

}  // namespace native
