// The options dialog on a console: its controls, OK with good and bad port texts, Cancel, the
// detection check box, edits reported through KeysChanged, and the port list probed off the
// main thread.
#include "ui/SetOptionForm.h"

#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QSpinBox>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <cstdlib>
#include <fstream>
#include <functional>

#include "console/QVLaserControl.h"
#include "engine/Simulator.h"
#include "shell/KeyFilter.h"
#include "support/TempDir.h"
#include "ui/MainThreadBridge.h"
#include "ui/ShortCutKeys.h"

namespace {

// Fixture: each test gets its own ports folder, a console and one dialog, and SetUp puts the
// console's options in a known state. Every test then starts from port 2, detection off and the
// same hot keys.
class OptionDialogTest : public ::testing::Test {
 protected:
  qv::test::PortsDir ports;
  // The console whose options the dialog edits. The tests reach it only through editOptions and
  // read its Options and Laser afterwards.
  TQVLaserControl console{std::make_unique<qv::LoopTimer>()};
  qv::OptionDialog dialog;

  // Port 2 is the "COM2" that OkTakesAValidPortText expects to find and that the refusal test
  // expects to survive. The laser's own port is set to match the options.
  void SetUp() override {
    console.SetAutoDetect(std::make_unique<TLaserCtrlAutomation>());
    TOptions& o = console.Options();
    o.Port = 2;
    o.DetectEnabled = false;
    // 50 is DetectTime's minimum (see ControlsAsDesigned), so the stored interval already lies
    // within the field's range.
    o.DetectInterval = 50;
    o.HotKeys = {16460, 16457, 16453, 16471, 16462, 16467, 16432};
    console.Laser().SetPort(2);
  }
  // Only a test that connected leaves the laser connected. ConnectLaserClick is pressed again to
  // disconnect, with up to 5 s allowed for the link to drop before the fixture is torn down.
  void TearDown() override {
    if (console.Laser().Connected()) {
      console.ConnectLaserClick();
      qv::runEventLoopUntil([&] { return !console.Laser().Connected(); }, 5000);
    }
  }

  // Looks a child up by object name. A missing child fails the test with that name, and null is
  // still returned to the caller.
  template <class T>
  T* control(const char* name) {
    T* w = dialog.findChild<T*>(QString::fromLatin1(name));
    EXPECT_TRUE(w) << name;
    return w;
  }
  QComboBox* port() { return control<QComboBox>("LaserPort"); }
  QTabWidget* tabs() { return control<QTabWidget>("PageControl1"); }
  // BitBtn1 is the OK button and BitBtn2 the Cancel button, as the tests below use them.
  void click(const char* button) { control<QPushButton>(button)->click(); }

  // Runs the console's options operation; whileOpen acts on the shown dialog and closes it.
  // Returns whether AfterChangeOption is due.
  bool edit(const std::function<void()>& whileOpen) {
    // singleShot(0) queues the body, so it runs only after editOptions has shown the dialog and
    // entered its modal loop. If the body leaves the dialog visible, the test fails and the dialog
    // is rejected, so editOptions still returns.
    QTimer::singleShot(0, &dialog, [&] {
      whileOpen();
      if (dialog.isVisible()) {
        ADD_FAILURE() << "the dialog was left open";
        dialog.reject();
      }
    });
    // The returned value is what the tests compare with their expected "due".
    return dialog.editOptions(console);
  }
};

// Closes the port error box as soon as it is shown and keeps what it said.
struct ErrorBoxCatcher {
  // What the last box showed, kept so it can be compared after the edit has returned.
  QString title, text;
  QMessageBox::Icon icon = QMessageBox::NoIcon;
  // Number of boxes accepted. The refusal test expects exactly one per bad text.
  int seen = 0;
  // As a member, the timer stops with the catcher at the end of each round of the refusal test.
  QTimer timer;

  // The box is modal and opens from inside the OK handler, so the catcher polls every 5 ms. Timers
  // keep firing in the box's own loop, so the box is found whenever it opens.
  explicit ErrorBoxCatcher(QWidget& dialog) {
    timer.setInterval(5);
    QObject::connect(&timer, &QTimer::timeout, [this, &dialog] {
      auto* box = dialog.findChild<QMessageBox*>(QStringLiteral("UnknownPortBox"));
      // A box that was accepted stays a child but is hidden, so it is skipped rather than counted
      // twice.
      if (!box || !box->isVisible()) return;
      title = box->windowTitle();
      text = box->text();
      icon = box->icon();
      ++seen;
      // Accepting the box lets the OK handler go on, so the test body can check the tab and the
      // focus afterwards.
      box->accept();
    });
    timer.start();
  }
};

TEST_F(OptionDialogTest, ControlsAsDesigned) {
  ASSERT_EQ(tabs()->count(), 4);
  EXPECT_EQ(tabs()->tabText(0), "General");
  EXPECT_EQ(tabs()->tabText(1), "Hot keys");
  EXPECT_EQ(tabs()->tabText(2), "Preset currents");
  EXPECT_EQ(tabs()->tabText(3), "About");
  EXPECT_TRUE(control<QPushButton>("BitBtn1")->isDefault());
  QStringList groups;
  for (auto* g : dialog.findChildren<QGroupBox*>()) groups << g->title();
  EXPECT_EQ(groups, (QStringList{" Laser ", " Automation "}));
  QStringList labels;
  for (auto* l : dialog.findChildren<QLabel*>()) labels << l->text();
  // Labels are checked by containment, so their order and any extra labels do not matter.
  for (const char* text :
       {"Laser port", "Port marked with * in drop-down list is the one this program is using.",
        "ms after disconnected", "Connect / disconnect Laser", "Internal Trigger",
        "External Trigger", "CW mode", "Laser ON", "Laser OFF", "Set current to 0", "Ctrl+1",
        "Ctrl+5", "Ctrl+9",
        "Nominal current of ALL branches will be set to the specified or maximum value allowed "
        "when "
        "the hot key is pressed. If you don't want to use the shortcut, please leave the field "
        "blank.",
        "Quorvane Laser Control", "Ver."})
    EXPECT_TRUE(labels.contains(QString::fromLatin1(text))) << text;
  EXPECT_EQ(control<QCheckBox>("AutoDetect")->text(), "Detect Laser connection for every");
  // The version label must read as three dot-separated numbers, such as 4.0.1.
  EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\d+\\.\\d+\\.\\d+$"))
                  .match(control<QLabel>("FileVersion")->text())
                  .hasMatch());
  EXPECT_FALSE(control<QLabel>("Image1")->pixmap().isNull());

  QSpinBox* detect = control<QSpinBox>("DetectTime");
  EXPECT_EQ(detect->minimum(), 50);
  EXPECT_EQ(detect->maximum(), 32767);
  EXPECT_EQ(detect->singleStep(), 500);
  EXPECT_FALSE(detect->isGroupSeparatorShown());
  // The update fields exist for the record but are never shown.
  dialog.show();
  EXPECT_FALSE(control<QCheckBox>("AutoUpdate")->isVisible());
  EXPECT_FALSE(control<QSpinBox>("UpdateTime")->isVisible());
  dialog.hide();

  // What the main window's key filter reads: numeric preset fields, a free-text port field.
  for (int n = 1; n <= 9; ++n) {
    auto* edit = control<QLineEdit>(qPrintable(QStringLiteral("Current%1").arg(n)));
    EXPECT_EQ(edit->property(qv::kTagProperty).toInt(), 0);
  }
  EXPECT_EQ(std::uint32_t(port()->property(qv::kTagProperty).toInt()), qv::kFreeTextTagMask);
  EXPECT_EQ(std::uint32_t(port()->lineEdit()->property(qv::kTagProperty).toInt()),
            qv::kFreeTextTagMask);
  // Every line edit needs the tag property, including the combo box's own edit checked above.
  for (QLineEdit* edit : dialog.findChildren<QLineEdit*>())
    EXPECT_TRUE(edit->property(qv::kTagProperty).isValid()) << qPrintable(edit->objectName());
}

// Pictures of the tabs for a person to look at (QV_SNAPSHOT_DIR=folder).
// An installed program links its documentation folder, where the package keeps the README
// compressed (a browser would offer README.md.gz as a download), or an uncompressed README where
// one lies there; a program outside an installation links the source tree's README.
TEST(DocumentationLink, InstalledFolderOrItsReadmeElseTheSourceTree) {
  qv::test::TempDir root;
  const QString prefix = QString::fromStdString(root.path());
  const QString bin = prefix + "/usr/bin";
  const QString doc = prefix + "/usr/share/doc/quorvane-laser-control";
  ASSERT_TRUE(QDir().mkpath(bin));
  // With no documentation folder under the prefix, the link falls back to a README outside the
  // temporary tree.
  const QString source = qv::DocumentationPath(bin);
  EXPECT_TRUE(source.endsWith("/README.md")) << source.toStdString();
  EXPECT_FALSE(source.startsWith(prefix)) << source.toStdString();

  ASSERT_TRUE(QDir().mkpath(doc));
  // With only the compressed README present, the folder itself is linked.
  std::ofstream((doc + "/README.md.gz").toStdString()) << "x";
  EXPECT_EQ(qv::DocumentationPath(bin), doc);
  // Once an uncompressed README lies beside it, that file is preferred.
  std::ofstream((doc + "/README.md").toStdString()) << "# x";
  EXPECT_EQ(qv::DocumentationPath(bin), doc + "/README.md");
}

TEST_F(OptionDialogTest, Snapshots) {
  const char* dir = std::getenv("QV_SNAPSHOT_DIR");
  // The test does nothing unless a folder for the pictures is named in the environment.
  if (!dir) GTEST_SKIP() << "QV_SNAPSHOT_DIR not set";
  console.Options().PresetCurrents[1] = "12.5";
  console.Options().PresetCurrents[5] = "20";
  console.Options().DetectEnabled = true;
  qv::sim::Simulator laser("gen2");
  // A laser on port 3 and a dangling entry on port 4 make the list show both kinds of item.
  ASSERT_TRUE(laser.start(3, ports.path())) << laser.lastError();
  ports.linkDangling(4);
  edit([&] {
    for (int i = 0; i < tabs()->count(); ++i) {
      tabs()->setCurrentIndex(i);
      QCoreApplication::processEvents();
      dialog.grab().save(
          QStringLiteral("%1/options-%2.png").arg(QString::fromLocal8Bit(dir)).arg(i));
    }
    tabs()->setCurrentIndex(0);
    // Opening the list starts the probe. One picture is taken while probing, then the test waits
    // up to 15 s for the probe to finish before picturing the list.
    port()->showPopup();
    dialog.grab().save(QStringLiteral("%1/options-probing.png").arg(QString::fromLocal8Bit(dir)));
    qv::runEventLoopUntil([&] { return !dialog.probing(); }, 15000);
    port()->view()->window()->grab().save(
        QStringLiteral("%1/options-list.png").arg(QString::fromLocal8Bit(dir)));
    port()->hidePopup();
    click("BitBtn2");
  });
}

TEST_F(OptionDialogTest, OkTakesAValidPortText) {
  // The text is confirmed both ways, by the OK click and by Return in the field. Lower case and
  // surrounding spaces are accepted: "  com12 " gives port 12.
  for (bool enterKey : {false, true}) {
    // Reset for each round, because the first round leaves port 12 behind.
    console.Options().Port = 2;
    EXPECT_TRUE(edit([&] {
      EXPECT_EQ(port()->currentText(), "COM2");
      port()->setEditText(enterKey ? QStringLiteral("com13") : QStringLiteral("  com12 "));
      if (enterKey)
        QTest::keyClick(port()->lineEdit(), Qt::Key_Return);  // OK is the default button
      else
        click("BitBtn1");
    }));
    const int expected = enterKey ? 13 : 12;
    EXPECT_EQ(console.Options().Port, expected);
    EXPECT_EQ(console.Laser().Port(), expected);  // the console tried the new port at once
  }
}

TEST_F(OptionDialogTest, OkRefusesABadPortTextAndStaysOnGeneral) {
  // 0 and 257 lie outside the 1–256 range the box names, "COMx" has no number, "5" lacks the
  // prefix, and the last text is empty.
  for (const char* text : {"COM0", "COM257", "COMx", "5", ""}) {
    // A fresh catcher for each text, so seen counts only the boxes for that text.
    ErrorBoxCatcher box(dialog);
    bool stayedOpen = false;
    EXPECT_FALSE(edit([&] {
      // Starting on tab 2 with the focus in a preset field makes the jump back to General and to
      // the port field observable.
      tabs()->setCurrentIndex(2);
      control<QLineEdit>("Current4")->setFocus();
      port()->setEditText(QString::fromLatin1(text));
      click("BitBtn1");
      // Read right after the click. The catcher has already accepted the box, and the dialog must
      // still be open.
      stayedOpen = dialog.isVisible();
      EXPECT_EQ(tabs()->currentIndex(), 0) << text;
      QWidget* focus = dialog.focusWidget();
      EXPECT_TRUE(focus == port() || focus == port()->lineEdit()) << text;
      click("BitBtn2");
    }));
    EXPECT_TRUE(stayedOpen) << text;
    EXPECT_EQ(box.seen, 1) << text;
    EXPECT_EQ(box.title, "Unknown Port");
    EXPECT_EQ(box.text, "Please check the Laser port again!\n(Valid port: COM1 ~ COM256)");
    EXPECT_EQ(box.icon, QMessageBox::Critical);
    EXPECT_EQ(console.Options().Port, 2) << text;
  }
}

TEST_F(OptionDialogTest, DetectionCheckBoxEnablesItsField) {
  EXPECT_TRUE(edit([&] {
    auto* check = control<QCheckBox>("AutoDetect");
    auto* field = control<QSpinBox>("DetectTime");
    EXPECT_FALSE(check->isChecked());
    EXPECT_FALSE(field->isEnabled());
    check->click();
    EXPECT_TRUE(field->isEnabled());
    // The value set while the field is enabled survives disabling and re-enabling the field. The
    // last click leaves detection on, so OK applies 550 to both the options and the console's
    // automation.
    field->setValue(550);
    check->click();
    EXPECT_FALSE(field->isEnabled());
    check->click();
    click("BitBtn1");
  }));
  EXPECT_TRUE(console.Options().DetectEnabled);
  EXPECT_EQ(console.Options().DetectInterval, 550);
  EXPECT_TRUE(console.AutoDetect()->Active());
  EXPECT_EQ(console.AutoDetect()->Interval(), 550);
}

TEST_F(OptionDialogTest, EditsOfKeysAndPresetsAreReported) {
  enum class Edit { Nothing, Preset, HotKey };
  enum class Close { Ok, Cancel, Esc, Window };
  // "due" is what editOptions returns, and "applied" is whether the options changed. Closing the
  // window reports an edit as due yet applies nothing, unlike Cancel and Esc.
  const struct {
    const char* what;
    Edit edit;
    Close close;
    bool due, applied;
  } cases[] = {
      {"untouched OK", Edit::Nothing, Close::Ok, false, false},
      {"preset, OK", Edit::Preset, Close::Ok, true, true},
      {"hot key, OK", Edit::HotKey, Close::Ok, true, true},
      {"preset, Cancel", Edit::Preset, Close::Cancel, false, false},
      {"hot key, Esc", Edit::HotKey, Close::Esc, false, false},
      {"preset, window closed", Edit::Preset, Close::Window, true, false},
  };
  for (const auto& c : cases) {
    // Earlier rounds that applied their edit changed preset 3 or the hot key, so both are reset
    // for every round to start from the same state.
    console.Options().PresetCurrents[3].clear();
    console.Options().HotKeys[hkSetInternal] = 16457;
    const TOptions before = console.Options();
    const bool due = edit([&] {
      if (c.edit == Edit::Preset)
        QTest::keyClicks(control<QLineEdit>("Current3"), QStringLiteral("12.5"));
      if (c.edit == Edit::HotKey)
        QTest::keyClick(control<QWidget>("InternalTrigKey"), Qt::Key_Q, Qt::ControlModifier);
      switch (c.close) {
        case Close::Ok:
          click("BitBtn1");
          break;
        case Close::Cancel:
          click("BitBtn2");
          break;
        case Close::Esc:
          QTest::keyClick(&dialog, Qt::Key_Escape);
          break;
        case Close::Window:
          dialog.close();
          break;
      }
    });
    EXPECT_EQ(due, c.due) << c.what;
    // The options are compared as a whole, so any stray change also fails the case.
    EXPECT_EQ(console.Options() != before, c.applied) << c.what;
    if (c.applied && c.edit == Edit::Preset) {
      EXPECT_EQ(console.Options().PresetCurrents[3], "12.5");
    }
    if (c.applied && c.edit == Edit::HotKey) {
      // The Ctrl+Q pressed in the field above must be stored as this value.
      EXPECT_EQ(console.Options().HotKeys[hkSetInternal], 0x4051);
    }
  }
}

// Opens the port list and counts timer ticks of the main thread until the probe has answered.
struct ProbeWatch {
  int ticksWhileProbing = 0;
  bool searchingShown = false;
  QStringList items;

  // A 1 ms timer counts main-thread ticks while the probe runs. A positive count shows the
  // window's event loop kept running meanwhile.
  void run(qv::OptionDialog& dialog, QComboBox* port) {
    QTimer ticker;
    ticker.setInterval(1);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
      if (dialog.probing()) ++ticksWhileProbing;
    });
    ticker.start();
    // Taken before the list opens, so the wait below ends with this probe and not an earlier one.
    const int before = dialog.probesFinished();
    port->showPopup();
    // The opening returned at once: the probe runs on.
    searchingShown =
        dialog.probing() && port->count() == 1 && port->itemText(0) == qv::kSearchingText;
    EXPECT_TRUE(dialog.findChild<QProgressBar*>(QStringLiteral("ProbeProgress"))->isVisible());
    // Up to 15 s for the probe to answer. The progress bar must be visible during the probe and
    // hidden after it.
    EXPECT_TRUE(qv::runEventLoopUntil([&] { return dialog.probesFinished() > before; }, 15000));
    EXPECT_FALSE(dialog.findChild<QProgressBar*>(QStringLiteral("ProbeProgress"))->isVisible());
    for (int i = 0; i < port->count(); ++i) items << port->itemText(i);
  }
};

TEST_F(OptionDialogTest, PortListIsProbedWithoutBlockingTheWindow) {
  // Port 3 answers with its serial number, port 7 stays silent and is listed by name only, and
  // port 4 is dangling and shown as not existing. The first round is cancelled, so nothing is
  // reported due.
  qv::sim::Simulator laser("gen2");  // serial number 412
  ASSERT_TRUE(laser.start(3, ports.path())) << laser.lastError();
  qv::sim::Config quiet;
  quiet.faults.silent = true;
  qv::sim::Simulator silent(quiet);
  ASSERT_TRUE(silent.start(7, ports.path())) << silent.lastError();
  ports.linkDangling(4);

  ProbeWatch first;
  EXPECT_FALSE(edit([&] {
    first.run(dialog, port());
    port()->hidePopup();
    click("BitBtn2");
  }));
  EXPECT_TRUE(first.searchingShown);
  EXPECT_GT(first.ticksWhileProbing, 0);
  EXPECT_EQ(first.items, (QStringList{"COM3 - SN0412", "COM4 - Not exists", "COM7"}));

  // Connected through COM3: that port is marked, not probed; a chosen item is cut to its name.
  console.Laser().SetPort(3);
  console.Options().Port = 3;
  int connected = 0;
  console.OnLaserConnected = [&](TObject*) { ++connected; };
  console.ConnectLaserClick();
  // Waits for exactly one connection event, for up to 10 s.
  ASSERT_TRUE(qv::runEventLoopUntil([&] { return connected == 1; }, 10000));
  ProbeWatch second;
  EXPECT_FALSE(edit([&] {
    second.run(dialog, port());
    // A failing ASSERT here leaves only the lambda. edit's own check then fails the test and
    // closes the dialog.
    ASSERT_EQ(port()->itemText(0), "COM3 - SN0412 *");
    QTest::keyClick(port()->view(), Qt::Key_Down);
    QTest::keyClick(port()->view(), Qt::Key_Return);
    EXPECT_TRUE(qv::runEventLoopUntil(
        [&] {
          return port()->currentText() == "COM3" && port()->lineEdit()->selectedText() == "COM3";
        },
        5000))
        << qPrintable(port()->currentText());
    click("BitBtn1");
  }));
  EXPECT_EQ(second.items, (QStringList{"COM3 - SN0412 *", "COM4 - Not exists", "COM7"}));
  EXPECT_EQ(console.Options().Port, 3);
  // OK with the port unchanged leaves the connection up.
  EXPECT_TRUE(console.Laser().Connected());
}

// Closing the program while the list is being probed: the dialog waits for the probe, and its
// late answer goes nowhere.
TEST_F(OptionDialogTest, DestroyedWhileProbing) {
  qv::sim::Config quiet;
  quiet.faults.silent = true;
  // The silent laser on port 7 keeps the probe running when the dialog is destroyed.
  qv::sim::Simulator silent(quiet);
  ASSERT_TRUE(silent.start(7, ports.path())) << silent.lastError();
  // A separate dialog, so destroying it leaves the fixture's own dialog untouched.
  auto probing = std::make_unique<qv::OptionDialog>();
  probing->show();
  probing->findChild<QComboBox*>(QStringLiteral("LaserPort"))->showPopup();
  EXPECT_TRUE(probing->probing());
  probing.reset();
  // The 100 ms spin gives a late probe answer the chance to arrive after the dialog is gone.
  qv::runEventLoopUntil([] { return false; }, 100);
}

}  // namespace
