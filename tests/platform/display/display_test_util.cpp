/*
 * Decodes a PNG into packed RGB bytes and runs the peer program as a child process, collecting its
 * standard output through a pipe. The two functions share no state, and both report failure
 * through their return value.
 */
#include "tests/platform/display/display_test_util.h"

#include <png.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace gtestdisplay {

bool DecodePng(const std::string& path, Decoded* out) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) return false;
  // Taken before the next line overwrites the format with the one wanted for output. A file with
  // alpha or grey is still converted into `out`, but the answer is then false.
  const bool rgb8 = image.format == PNG_FORMAT_RGB;
  image.format = PNG_FORMAT_RGB;
  out->width = image.width;
  out->height = image.height;
  out->rgb.resize(PNG_IMAGE_SIZE(image));
  const bool ok = png_image_finish_read(&image, nullptr, out->rgb.data(), 0, nullptr) != 0;
  png_image_free(&image);
  return ok && rgb8;
}

int RunPeer(const std::vector<std::string>& args, std::string* output) {
  int pipeFds[2];
  if (pipe(pipeFds) != 0) return -1;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
  std::string path = DISPLAY_PEER_PATH;
  std::vector<std::string> copy = args;
  std::vector<char*> argv{path.data()};
  for (std::string& a : copy) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  const int spawned = posix_spawn(&pid, path.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // The parent's copy of the write end has to go before the loop below, or read would wait for an
  // end of file that cannot come.
  close(pipeFds[1]);
  std::string text;
  char buffer[256];
  for (ssize_t n; (n = read(pipeFds[0], buffer, sizeof(buffer))) > 0;) text.append(buffer, static_cast<size_t>(n));
  close(pipeFds[0]);
  if (spawned != 0) return -1;
  int status = 0;
  // A child ended by a signal has no exit code, so it counts as -1 too.
  if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  if (output) *output = text;
  return WEXITSTATUS(status);
}

}  // namespace gtestdisplay
