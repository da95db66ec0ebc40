// Decoding the camera's picture file with libjpeg. Errors of the library
// leave through longjmp back to the decode call, which then reports no
// picture; only plain data lives across that jump.
#include "platform/dshow/camera/camera_picture.h"

#include <jpeglib.h>
#include <sys/stat.h>

#include <csetjmp>
#include <cstdio>
#include <mutex>

#include "platform/dshow/camera/camera_driver.h"

namespace pl {

namespace {

// Largest picture accepted, in pixels: far above any camera frame, small
// enough that a corrupt header cannot ask for unbounded memory.
constexpr uint64_t kMaxPicturePixels = 32u * 1024u * 1024u;

struct ErrorExit {
  jpeg_error_mgr manager;
  jmp_buf jump;
};

void OnError(j_common_ptr info) { std::longjmp(reinterpret_cast<ErrorExit*>(info->err)->jump, 1); }
void OnMessage(j_common_ptr, int) {}

// Reads the whole file; libjpeg then decodes from memory.
bool ReadFile(const std::string& path, std::vector<uint8_t>* bytes) {
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return false;
  uint8_t chunk[65536];
  size_t n = 0;
  while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0) bytes->insert(bytes->end(), chunk, chunk + n);
  const bool ok = !std::ferror(f);
  std::fclose(f);
  return ok && !bytes->empty();
}

// Decodes into `out`; false on any error of the library or a picture too big.
bool Decode(const std::vector<uint8_t>& bytes, CameraPicture* out) {
  jpeg_decompress_struct info{};
  ErrorExit error{};
  info.err = jpeg_std_error(&error.manager);
  error.manager.error_exit = OnError;
  error.manager.emit_message = OnMessage;
  if (setjmp(error.jump)) {
    jpeg_destroy_decompress(&info);
    return false;
  }
  jpeg_create_decompress(&info);
  jpeg_mem_src(&info, bytes.data(), static_cast<unsigned long>(bytes.size()));
  jpeg_read_header(&info, TRUE);
  info.out_color_space = JCS_RGB;
  jpeg_start_decompress(&info);
  const uint64_t pixels = static_cast<uint64_t>(info.output_width) * info.output_height;
  if (info.output_components != 3 || pixels == 0 || pixels > kMaxPicturePixels) {
    jpeg_destroy_decompress(&info);
    return false;
  }
  out->width = static_cast<int>(info.output_width);
  out->height = static_cast<int>(info.output_height);
  out->rgb.resize(pixels * 3);
  while (info.output_scanline < info.output_height) {
    JSAMPROW row = out->rgb.data() + static_cast<size_t>(info.output_scanline) * info.output_width * 3;
    jpeg_read_scanlines(&info, &row, 1);
  }
  jpeg_finish_decompress(&info);
  jpeg_destroy_decompress(&info);
  return true;
}

std::shared_ptr<const CameraPicture> DecodeFile(const std::string& path) {
  std::vector<uint8_t> bytes;
  if (!ReadFile(path, &bytes)) return nullptr;
  auto picture = std::make_shared<CameraPicture>();
  if (!Decode(bytes, picture.get())) return nullptr;
  return picture;
}

struct Cache {
  std::mutex lock;
  std::string path;
  int64_t modified = -1;
  int64_t size = -1;
  std::shared_ptr<const CameraPicture> picture;
};

Cache& TheCache() {
  static Cache* cache = new Cache;  // never destroyed: streaming threads may outlive main
  return *cache;
}

}  // namespace

std::shared_ptr<const CameraPicture> CameraPicture_Load(const std::string& hostPath) {
  struct stat st{};
  if (::stat(hostPath.c_str(), &st) != 0) return nullptr;
  const int64_t modified = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  Cache& c = TheCache();
  std::lock_guard<std::mutex> g(c.lock);
  if (c.path == hostPath && c.modified == modified && c.size == st.st_size) return c.picture;
  c.picture = DecodeFile(hostPath);
  c.path = hostPath;
  c.modified = modified;
  c.size = st.st_size;
  return c.picture;
}

bool CameraPicture_CanDecode(const std::string& hostPath) { return CameraPicture_Load(hostPath) != nullptr; }

}  // namespace pl
