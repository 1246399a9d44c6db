/*
 * Wires extension tabs to a console and finds their files. TConsoleCustomizedHost turns each tab
 * request into a console or laser call. ExtensionManager lists the .ext files of its folders,
 * loads each into the console's CustomizedWnds and hooks the tab's window events to its own
 * handlers. Those hooks hold only a weak reference to a shared Sink whose manager pointer the
 * destructor clears, so events after the manager is gone are dropped. Tabs are kept in loading
 * order, which is the case-insensitive name order of the files.
 */
#include "extensions/ExtensionManager.h"

#include <algorithm>
#include <filesystem>

#include "console/QVLaserControl.h"

namespace {

// The catalogue holds single-byte texts of at most 255 characters.
std::string cut255(const std::string& s) { return s.size() > 255 ? s.substr(0, 255) : s; }

// Only ASCII capitals are lowered; other bytes, single-byte accented letters included, stay as
// they are.
std::string lower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

}  // namespace

void TConsoleCustomizedHost::SendCommandList(const std::string& text) { console_.SendCommandList(text); }

void TConsoleCustomizedHost::AddCustomizedCommand(const std::string& commandText,
                                                  const std::string& pattern) {
  // Both texts are cut to 255 bytes before entering the catalogue; the last argument stays empty.
  console_.Laser().CommandList().Add(lcCustomized, cut255(commandText), cut255(pattern), "");
}

void TConsoleCustomizedHost::SetCustomizedReceiver(TReceiver receiver) {
  // A null receiver detaches the laser's handler entirely instead of wrapping an empty function.
  if (!receiver) {
    console_.Laser().OnCustomizedCmd = nullptr;
    return;
  }
  // The wrapper drops the laser argument, which tabs do not take, and owns the receiver moved into
  // it.
  console_.Laser().OnCustomizedCmd = [receiver = std::move(receiver)](
                                         TLaser&, std::uint8_t subId, const std::string& buf) {
    receiver(subId, buf);
  };
}

qv::WindowRect TConsoleCustomizedHost::MainWindowBounds() {
  return MainWindowBoundsProvider ? MainWindowBoundsProvider() : qv::WindowRect{};
}

qv::WindowRect TConsoleCustomizedHost::AvailableArea() {
  return AvailableAreaProvider ? AvailableAreaProvider() : qv::WindowRect{};
}

namespace qv {

std::vector<std::string> extensionFilesIn(const std::vector<std::string>& folders) {
  namespace fs = std::filesystem;
  struct Found {
    std::string name, path;
  };
  std::vector<Found> found;
  for (const std::string& folder : folders) {
    std::error_code ec;
    // An empty folder name lists the current directory.
    fs::directory_iterator it(folder.empty() ? "." : folder, ec);
    if (ec) continue;
    for (const fs::directory_entry& entry : it) {
      const std::string name = entry.path().filename().string();
      // The suffix test ignores case, so "A.EXT" counts, and a name of fewer than four characters
      // cannot carry the suffix at all.
      if (name == "." || name == ".." || name.size() < 4) continue;
      if (lower(name.substr(name.size() - 4)) != ".ext") continue;
      std::error_code e2;
      // An error while asking counts as not a directory, so such an entry is kept.
      if (entry.is_directory(e2)) continue;
      // A file of the same name in an earlier folder (the user's) hides this one.
      if (std::any_of(found.begin(), found.end(), [&](const Found& f) { return f.name == name; })) continue;
      // The path is the folder, one '/', then the name; with an empty folder it is the bare name.
      found.push_back({name, folder.empty() ? name : (folder.back() == '/' ? folder + name : folder + "/" + name)});
    }
  }
  // By name without regard to case, so the opening order (and with it which window receives
  // custom replies) does not depend on the file system.
  std::sort(found.begin(), found.end(), [](const Found& a, const Found& b) {
    // Names equal in lower case fall back to byte order, so "A.ext" comes before "a.ext" and the
    // order stays total.
    const std::string la = lower(a.name), lb = lower(b.name);
    return la != lb ? la < lb : a.name < b.name;
  });
  std::vector<std::string> paths;
  for (const Found& f : found) paths.push_back(f.path);
  return paths;
}

std::vector<std::string> extensionFilesIn(const std::string& folder) {
  return extensionFilesIn(std::vector<std::string>{folder});
}

ExtensionManager::ExtensionManager(TQVLaserControl& console)
    : console_(console),
      host_(std::make_shared<TConsoleCustomizedHost>(console)),
      sink_(std::make_shared<Sink>()) {
  // The sink points back here until the destructor clears it; tabs hold it only weakly.
  sink_->manager = this;
}

ExtensionManager::~ExtensionManager() { sink_->manager = nullptr; }

int ExtensionManager::loadFolder(const std::string& folder) {
  return loadFolders({folder});
}

int ExtensionManager::loadFolders(const std::vector<std::string>& folders) {
  int n = 0;
  for (const std::string& path : extensionFilesIn(folders))
    if (loadFile(path)) ++n;
  return n;
}

TExtensionTab* ExtensionManager::loadFile(const std::string& path) {
  // The tab goes into the console's list and is owned there; this manager keeps only the raw
  // pointer.
  TExtensionTab* tab = LoadExtensionFile(path, host_, console_.CustomizedWnds());
  if (!tab) return nullptr;
  hook(*tab);
  tabs_.push_back(tab);
  return tab;
}

void ExtensionManager::setMainWindowBounds(std::function<WindowRect()> provider) {
  host_->MainWindowBoundsProvider = std::move(provider);
}

void ExtensionManager::setAvailableArea(std::function<WindowRect()> provider) {
  host_->AvailableAreaProvider = std::move(provider);
}

void ExtensionManager::placeWindows() {
  // Each tab ignores the call while its window is closed.
  for (TExtensionTab* tab : tabs_) tab->PlaceWindow();
}

ExtensionManager::WindowInfo ExtensionManager::infoOf(const TExtensionTab& tab) {
  WindowInfo info;
  info.file = tab.FileName;
  info.name = tab.Name;
  // Without a window the caption is left empty.
  if (tab.Window) info.caption = tab.Window->Caption;
  info.hasLabel = tab.DisplayLabel.has_value();
  info.label = tab.DisplayLabelText();
  return info;
}

std::vector<ExtensionManager::WindowInfo> ExtensionManager::openWindows() const {
  std::vector<WindowInfo> result;
  for (const TExtensionTab* tab : tabs_)
    if (tab->IsOpen()) result.push_back(infoOf(*tab));
  return result;
}

bool ExtensionManager::waitForStartupReplies(int timeoutMs) {
  // The cast gives null when the console's timer is of another type.
  auto* timer = dynamic_cast<LoopTimer*>(&console_.UpdateTimer());
  const TLaser& laser = console_.Laser();
  // Commands queued after the start-up commands (the background reads) start only once the
  // queue has run empty, so the first empty queue means every earlier command was answered.
  return runConsoleLoop(timer, [&laser] { return !laser.Connected() || laser.QueuedCommands() == 0; },
                        timeoutMs);
}

void ExtensionManager::hook(TExtensionTab& tab) {
  std::weak_ptr<Sink> weak = sink_;
  // Builds one handler per event from a pointer to the manager's member, so all five events share
  // the same liveness checks.
  auto forward = [weak](TabEvent ExtensionManager::*event) {
    return [weak, event](TExtensionTab& t) {
      const auto sink = weak.lock();
      // The handler runs only when the sink still exists, still names a manager, and that manager
      // has set this event.
      if (sink && sink->manager && sink->manager->*event) (sink->manager->*event)(t);
    };
  };
  tab.OnWindowOpened = forward(&ExtensionManager::OnOpened);
  tab.OnWindowClosed = forward(&ExtensionManager::OnClosed);
  tab.OnWindowMoved = forward(&ExtensionManager::OnMoved);
  tab.OnCaptionChange = forward(&ExtensionManager::OnCaptionChange);
  tab.OnLabelChange = forward(&ExtensionManager::OnLabelChange);
}

}  // namespace qv
