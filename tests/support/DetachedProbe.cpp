// Records how it was started, appended to RECORD_FILE in one write: its name, whether it leads its own session,
// what its standard streams are, which other descriptors it holds, and its arguments; "end" closes each record.
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <string>

int main(int argc, char** argv) {
  std::string inherited;
  if (DIR* fds = opendir("/proc/self/fd")) {
    const int own = dirfd(fds);
    while (dirent* entry = readdir(fds)) {
      if (entry->d_name[0] == '.') continue;
      const int fd = std::atoi(entry->d_name);
      if (fd > 2 && fd != own) inherited += " " + std::to_string(fd);
    }
    closedir(fds);
  }
  std::string name = argv[0];
  name = name.substr(name.rfind('/') + 1);
  std::string text = "name " + name + "\n";
  text += std::string("session-leader ") + (getsid(0) == getpid() ? "yes" : "no") + "\n";
  for (int fd = 0; fd < 3; ++fd) {
    char target[PATH_MAX] = {};
    ssize_t length = readlink(("/proc/self/fd/" + std::to_string(fd)).c_str(), target, sizeof target - 1);
    text += "fd" + std::to_string(fd) + " " + (length > 0 ? target : "closed") + "\n";
  }
  text += "inherited" + inherited + "\n";
  for (int i = 1; i < argc; ++i) text += "arg " + std::string(argv[i]) + "\n";
  text += "end\n";
  const char* record = std::getenv("RECORD_FILE");
  if (!record) return 2;
  int fd = open(record, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (fd < 0 || write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size())) return 1;
  close(fd);
  return 0;
}
