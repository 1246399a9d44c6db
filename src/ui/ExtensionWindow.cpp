#include "ui/ExtensionWindow.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QWindow>
#include <algorithm>
#include <cstdlib>
#include <cstring>

#ifdef QV_HAVE_XCB
#include <xcb/xcb.h>
#endif

#include "ui/ProtocolText.h"

namespace qv {

namespace {

// The font an extension file gives a control: each part only where the file names it.
void applyFont(QWidget* w, const TCustomizedControl& d) {
  QFont f = w->font();
  if (!d.FontName.empty()) f.setFamily(fromProtocolText(d.FontName));
  if (d.FontSize > 0) f.setPointSize(d.FontSize);  // 0 and below: the size stays the default
  if (d.FontStyle != 0) {
    f.setBold(d.FontStyle & fsBold);
    f.setItalic(d.FontStyle & fsItalic);
    f.setUnderline(d.FontStyle & fsUnderline);
    f.setStrikeOut(d.FontStyle & fsStrikeOut);
  }
  w->setFont(f);
}

// The frame the window system draws around the window, as it last told it (none before).
// Asked of the native window: the widget's own frame and client rectangles are updated at
// different moments while a resize is under way, and their difference is no frame then.
QMargins frameOf(const QWidget& w) {
  const QWindow* native = w.windowHandle();
  return native ? native->frameMargins() : QMargins();
}

// Tells an X11 window manager that the window is a toolbar of the main window, before the window
// is mapped: window managers give a toolbar its title bar but no minimize or maximize, which some
// of them offer on a utility window (Qt's type for a tool window) whatever its size hints say.
// The utility type stays as the fallback for window managers without toolbars.
void announceToolbar(QWidget& w) {
#ifdef QV_HAVE_XCB
  if (QGuiApplication::platformName() != QLatin1String("xcb")) return;  // another window system
  auto* x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
  xcb_connection_t* c = x11 ? x11->connection() : nullptr;
  if (!c) return;
  auto atom = [c](const char* name) {
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
        c, xcb_intern_atom(c, 0, static_cast<uint16_t>(std::strlen(name)), name), nullptr);
    const xcb_atom_t a = reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
    std::free(reply);
    return a;
  };
  const xcb_atom_t types[] = {atom("_NET_WM_WINDOW_TYPE_TOOLBAR"),
                              atom("_NET_WM_WINDOW_TYPE_UTILITY")};
  xcb_change_property(c, XCB_PROP_MODE_REPLACE, static_cast<xcb_window_t>(w.winId()),
                      atom("_NET_WM_WINDOW_TYPE"), XCB_ATOM_ATOM, 32, 2, types);
  xcb_flush(c);
#else
  (void)w;
#endif
}

}  // namespace

WindowRect outerBounds(const QWidget& window) {
  const QRect f = window.frameGeometry();
  return {f.x(), f.y(), f.width(), f.height()};
}

ExtensionToolWindow::ExtensionToolWindow(TExtensionTab& tab, QWidget* owner)
    : QWidget(owner, Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint), tab_(tab) {
  setObjectName(QStringLiteral("ExtensionWindow"));
  setProperty("extensionFile", QString::fromStdString(tab.FileName));
  const TCustomizedWindow& state = *tab.Window;
  for (const TCustomizedWindow::Item& item : state.Buttons) {
    auto* button = new QPushButton(fromProtocolText(item.Caption), this);
    button->setObjectName(QStringLiteral("Button%1").arg(item.Tag + 1));
    button->setGeometry(item.Left, item.Top, item.Width, item.Height);
    applyFont(button, tab.Buttons[static_cast<std::size_t>(item.Tag)]);
    connect(button, &QPushButton::clicked, this,
            [this, tag = item.Tag] { tab_.HandleButtonClick(tag); });
  }
  for (std::size_t i = 0; i < state.Labels.size(); ++i) {
    const TCustomizedWindow::Item& item = state.Labels[i];
    auto* label = new QLabel(this);
    label->setObjectName(QStringLiteral("Label%1").arg(item.Tag + 1));
    // Replies are shown as the laser sends them, never read as markup.
    label->setTextFormat(Qt::PlainText);
    applyFont(label, tab.Labels[static_cast<std::size_t>(item.Tag)]);
    label->move(item.Left, item.Top);
    label->setText(fromProtocolText(item.Caption));
    label->adjustSize();
    if (tab.DisplayLabel == i) display_ = label;
  }
  showCaption();
  announceToolbar(*this);
}

void ExtensionToolWindow::applyGeometry() {
  const TCustomizedWindow* state = tab_.Window.get();
  if (!state) return;
  // The file gives the outer size and the frame's corner; the client area is what the frame
  // leaves of them. Until the window system has told this window's frame (it may never, when the
  // frame grows around the window where it stands), the main window's frame stands in for it.
  frame_ = frameOf(*this);
  QMargins m = frame_;
  if (m.isNull() && parentWidget()) m = frameOf(*parentWidget()->window());
  const QSize client(std::max(1, state->Width - m.left() - m.right()),
                     std::max(1, state->Height - m.top() - m.bottom()));
  // Fixed: the operator neither resizes nor maximizes a tool window.
  setFixedSize(client);
  // Placed by its client area, which the window system takes as it stands.
  if (state->Docked) setGeometry(QRect(QPoint(state->Left + m.left(), state->Top + m.top()), client));
}

void ExtensionToolWindow::showCaption() {
  if (tab_.Window) setWindowTitle(fromProtocolText(tab_.Window->Caption));
}

void ExtensionToolWindow::showDisplayLabel() {
  if (!display_) return;
  const QString text = fromProtocolText(tab_.DisplayLabelText());
  if (display_->text() == text) return;
  display_->setText(text);
  display_->adjustSize();
}

bool ExtensionToolWindow::event(QEvent* e) {
  const bool handled = QWidget::event(e);
  switch (e->type()) {
    case QEvent::Show:
    case QEvent::Move:
    case QEvent::Resize:
    case QEvent::Paint:
      // The window system tells the frame only once the window is up, and not always with a
      // move (a window whose frame grows around it where it stands): its first picture comes
      // after that.
      if (frameOf(*this) != frame_) applyGeometry();
      break;
    default:
      break;
  }
  return handled;
}

void ExtensionToolWindow::closeEvent(QCloseEvent* e) {
  // The window stays until the laser is disconnected.
  e->ignore();
}

ExtensionWindows::ExtensionWindows(ExtensionManager& manager, QWidget* mainWindow)
    : manager_(manager), main_(mainWindow) {
  manager_.OnOpened = [this](TExtensionTab& tab) { opened(tab); };
  manager_.OnClosed = [this](TExtensionTab& tab) { closed(tab); };
  manager_.OnMoved = [this](TExtensionTab& tab) {
    if (ExtensionToolWindow* w = window(tab)) w->applyGeometry();
  };
  manager_.OnCaptionChange = [this](TExtensionTab& tab) {
    if (ExtensionToolWindow* w = window(tab)) w->showCaption();
  };
  manager_.OnLabelChange = [this](TExtensionTab& tab) {
    if (ExtensionToolWindow* w = window(tab)) w->showDisplayLabel();
  };
  if (mainWindow) {
    manager_.setMainWindowBounds(
        [main = main_] { return main ? outerBounds(*main) : WindowRect{}; });
    mainWindow->installEventFilter(this);
  }
  for (TExtensionTab* tab : manager_.tabs())
    if (tab->IsOpen()) opened(*tab);
}

ExtensionWindows::~ExtensionWindows() {
  manager_.OnOpened = manager_.OnClosed = manager_.OnMoved = nullptr;
  manager_.OnCaptionChange = manager_.OnLabelChange = nullptr;
  for (auto& entry : windows_) delete entry.second.data();
  for (QPointer<ExtensionToolWindow>& w : closing_) delete w.data();
}

void ExtensionWindows::placeWindows() {
  manager_.placeWindows();
}

ExtensionToolWindow* ExtensionWindows::window(const TExtensionTab& tab) const {
  const auto it = windows_.find(&tab);
  return it == windows_.end() ? nullptr : it->second.data();
}

bool ExtensionWindows::eventFilter(QObject* watched, QEvent* e) {
  if (watched == main_ && (e->type() == QEvent::Move || e->type() == QEvent::Resize))
    placeWindows();
  return QObject::eventFilter(watched, e);
}

void ExtensionWindows::opened(TExtensionTab& tab) {
  if (!tab.Window) return;
  closed(tab);
  auto* w = new ExtensionToolWindow(tab, main_);
  windows_[&tab] = w;
  w->applyGeometry();
  w->show();
}

void ExtensionWindows::closed(TExtensionTab& tab) {
  const auto it = windows_.find(&tab);
  if (it == windows_.end()) return;
  // Closing may come from inside a handler of the window's own widgets: delete it afterwards.
  if (ExtensionToolWindow* w = it->second.data()) {
    w->hide();
    w->deleteLater();
    closing_.erase(std::remove(closing_.begin(), closing_.end(), nullptr), closing_.end());
    closing_.emplace_back(w);
  }
  windows_.erase(it);
}

}  // namespace qv
