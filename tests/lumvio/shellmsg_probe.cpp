// A device program in "\Windows\" that runs the program's sound helper from
// there, where the program's folder is known:
//   shellmsg_probe.exe sound <name>   plays <name> of the program folder
//   shellmsg_probe.exe sound          plays no name (NULL)
// The exit code is 0, or 1 for an unknown command.
#include <string>

#include "lumvio/shell_helpers.h"
#include "platform/modules/modules.h"

int main() {
  const std::u16string commandLine = GetCommandLineW();
  const std::u16string command = commandLine.substr(0, commandLine.find(u' '));
  if (command != u"sound") return 1;
  const size_t space = commandLine.find(u' ');
  if (space == std::u16string::npos) {
    PlayWaveFile(nullptr);
  } else {
    PlayWaveFile(commandLine.substr(space + 1).c_str());
  }
  return 0;
}
