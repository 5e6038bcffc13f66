// The fixed record the build generates: identity, window definition, settings,
// permissions, the default icon and the embedded file table.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace fw {

struct WindowConfig {
  std::string label;
  std::string url;  // a path inside the embedded files
  std::string title;
  double width = 800, height = 600;
  std::optional<double> min_width, min_height, max_width, max_height;
  bool resizable = true, minimizable = true, maximizable = true, closable = true;
  bool visible = true, decorations = true, always_on_top = false, visible_on_all_workspaces = false;
};

struct PackageInfo {
  std::string name, version, description, package_name;
};

struct BuildSettings {
  std::string dev_url;
  std::string frontend_dist;
};

struct SecuritySettings {
  // Sent with every page the scheme serves; empty means none.
  std::string content_security_policy;
};

// One of the framework's own page commands ("plugin:window|minimize"), allowed
// for the listed windows.
struct Permission {
  std::string command;
  std::vector<std::string> windows;
};

struct EmbeddedFile {
  std::string_view key;  // URL path with a leading "/"
  const unsigned char* data;  // Brotli-compressed bytes
  std::size_t size;
  std::size_t raw_size;
};

struct Icon {
  unsigned width = 0, height = 0;
  const unsigned char* rgba = nullptr;  // width * height * 4 bytes
};

struct Context {
  std::string product_name, version, identifier;
  PackageInfo package;
  std::vector<WindowConfig> windows;
  BuildSettings build;
  std::vector<std::string> bundle_icons;
  SecuritySettings security;
  std::vector<Permission> permissions;
  Icon default_icon;
  const EmbeddedFile* files = nullptr;  // sorted by key
  std::size_t file_count = 0;

  const EmbeddedFile* find_file(std::string_view key) const;
  bool allows(std::string_view command, std::string_view window) const;
};

// Written by the build's generator.
Context generate_context();

}  // namespace fw
