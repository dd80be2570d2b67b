#include "app/MainWindow.h"
#include "app/LogView.h"
#include "app/ProbeDialog.h"
#include "app/ScenarioListModel.h"

#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QFocusEvent>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QGlyphRun>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPalette>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QShowEvent>
#include <QSplitter>
#include <QStatusBar>
#include <QStringListModel>
#include <QTableView>
#include <QTextLayout>
#include <QVBoxLayout>
#include <QWindow>

#include <algorithm>
#include <cstdio>
#include <exception>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

namespace tovra {

namespace {

constexpr int clientWidth = 778;
constexpr int clientHeight = 723;
constexpr int settingsHeight = 121;
constexpr int scenariosHeight = 303;
constexpr int statusPanelWidth = 150;

// The tooltip colour of the classic desktop, which marks a box that the program fills.
const QColor confirmIdBackground(0xFF, 0xFF, 0xE1);

struct BoxSpec {
    TextBox box;
    const char* name;
    const char* label;
    int stretch; // share of its row's width
};

// Two rows, in keyboard order.
constexpr BoxSpec firstRow[] = {
    {TextBox::PrepareURL, "edPrepareURL", "Prepare URL", 4},
    {TextBox::CompleteURL, "edCompleteURL", "Complete URL", 4},
    {TextBox::ServiceID, "edServiceID", "service_id", 1},
    {TextBox::MerchantUserId, "edMerchantUserId", "merchant_user_id", 2},
};
constexpr BoxSpec secondRow[] = {
    {TextBox::SecretKey, "edSecretKey", "secret_key", 3},
    {TextBox::MerchantTransId, "edMerchantTransId", "merchant_trans_id", 2},
    {TextBox::ConfirmId, "edConfirmId", "prepare/confirm_id", 2},
};

// A label above its control, as one column of a settings row.
QWidget* labelled(const char* text, QWidget* control, QWidget* parent) {
    auto* column = new QWidget(parent);
    auto* layout = new QVBoxLayout(column);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    auto* label = new QLabel(QString::fromUtf8(text), column);
    label->setBuddy(control);
    control->setParent(column);
    layout->addWidget(label);
    layout->addWidget(control);
    return column;
}

// The key signs every call: masked while its box lacks the focus (screenshots, a look over the shoulder), in clear
// while it has it. Qt's own echo-on-edit mode alone would wipe the whole key at the first key typed into a filled
// box, so that fixing one character would cost retyping the key.
class SecretBox final : public QLineEdit {
public:
    SecretBox() { setEchoMode(QLineEdit::PasswordEchoOnEdit); }

protected:
    void focusInEvent(QFocusEvent* event) override {
        setEchoMode(QLineEdit::Normal);
        // Shown, but still a secret to an input method: nothing to learn, predict or correct.
        setInputMethodHints(inputMethodHints() | Qt::ImhSensitiveData | Qt::ImhNoPredictiveText |
                            Qt::ImhNoAutoUppercase);
        QLineEdit::focusInEvent(event);
    }
    void focusOutEvent(QFocusEvent* event) override {
        QLineEdit::focusOutEvent(event);
        // The box's own context menu takes the focus for a moment only.
        if (event->reason() != Qt::PopupFocusReason) {
            setEchoMode(QLineEdit::PasswordEchoOnEdit);
        }
    }
};

// Every character the log shows: its Latin and its Russian texts. "№" follows the Latin letters, so that Qt takes
// it for the same script as it does for "№" alone, and so draws it from the same faces.
QString logCharacters() {
    QString characters;
    for (char16_t c = u' '; c <= u'~'; ++c) {
        characters += QChar(c);
    }
    characters += QChar(u'\u2116');
    characters += QChar(u'\u0401');
    for (char16_t c = u'\u0410'; c <= u'\u044F'; ++c) {
        characters += QChar(c);
    }
    characters += QChar(u'\u0451');
    return characters;
}

// Every character the log shows equally wide, as the font is drawn here: a face may call itself fixed-pitch and
// still not be, or lack the Cyrillic letters and have them drawn from a wider face.
bool drawsMonospaced(const QFont& font) {
    const QFontMetricsF metrics(font);
    const qreal width = metrics.horizontalAdvance(QLatin1Char('M'));
    if (!(width > 0)) {
        return false;
    }
    static const QString characters = logCharacters();
    // One shaping pass over all the characters instead of one per character, fallback faces included. Without
    // kerning each glyph keeps the advance it has drawn alone: the log puts the characters in any order, so that
    // the pairs this sample happens to hold say nothing. An 'M' after the last character marks where that one ends.
    QFont unkerned = font;
    unkerned.setKerning(false);
    QTextLayout layout(characters + QLatin1Char('M'), unkerned);
    QTextOption option;
    option.setWrapMode(QTextOption::NoWrap);
    layout.setTextOption(option);
    layout.beginLayout();
    const QTextLine line = layout.createLine();
    layout.endLayout();
    std::vector<qreal> starts;
    starts.reserve(static_cast<std::size_t>(characters.size()) + 1);
    for (const QGlyphRun& run : line.glyphRuns()) {
        for (const QPointF& position : run.positions()) {
            starts.push_back(position.x());
        }
    }
    if (starts.size() != static_cast<std::size_t>(characters.size()) + 1) {
        // Characters and glyphs do not pair up (a ligature, a character drawn as two glyphs): each character is
        // judged drawn alone.
        return std::all_of(characters.begin(), characters.end(),
                           [&](QChar c) { return metrics.horizontalAdvance(QString(c)) == width; });
    }
    // The runs come face by face, not necessarily from left to right.
    std::sort(starts.begin(), starts.end());
    for (std::size_t i = 0; i + 1 < starts.size(); ++i) {
        if (starts[i + 1] - starts[i] != width) {
            return false;
        }
    }
    return true;
}

QFont withSizeOf(QFont font, const QFont& base) {
    // A font sized in pixels has no point size to hand on.
    if (base.pointSizeF() > 0) {
        font.setPointSizeF(base.pointSizeF());
    } else {
        font.setPixelSize(base.pixelSize());
    }
    return font;
}

// The classic desktop's console face where it is installed, else the desktop's fixed font, else a known monospaced
// face, else any face that calls itself fixed-pitch: the first of them whose characters are drawn equally wide. What
// a face says of itself does not decide (Qt takes Noto Sans Mono, the desktop's fixed font where it is installed, for
// proportional), nor does the desktop's choice alone (a face without Cyrillic letters has them drawn from another).
QFont logFont(const QFont& base) {
    const auto family = [&](const QString& name) {
        QFont font = base;
        font.setFamily(name);
        font.setStyleHint(QFont::Monospace);
        font.setFixedPitch(true);
        return font;
    };
    // Asking the font database for a face costs a round through fontconfig: only as far as needed.
    const auto installedAndMonospaced = [&](const char* name) {
        const QString face = QString::fromLatin1(name);
        return QFontDatabase::hasFamily(face) && drawsMonospaced(family(face));
    };
    if (installedAndMonospaced("Lucida Console")) {
        return family(QStringLiteral("Lucida Console"));
    }
    const QFont systemFixed = withSizeOf(QFontDatabase::systemFont(QFontDatabase::FixedFont), base);
    if (drawsMonospaced(systemFixed)) {
        return systemFixed;
    }
    for (const char* known : {"DejaVu Sans Mono", "Liberation Mono", "Noto Mono", "Ubuntu Mono", "Courier New",
                              "FreeMono", "Nimbus Mono PS"}) {
        if (installedAndMonospaced(known)) {
            return family(QString::fromLatin1(known));
        }
    }
    for (const QString& name : QFontDatabase::families()) {
        if (QFontDatabase::isFixedPitch(name) && drawsMonospaced(family(name))) {
            return family(name);
        }
    }
    return systemFixed;
}

QFont listFont(const QFont& base) {
    QFont font = base;
    const QString face = QStringLiteral("Verdana");
    if (QFontDatabase::hasFamily(face)) {
        font.setFamily(face);
    }
    return font;
}

// A titled group that one control fills.
QGroupBox* filledGroup(const char* title, const char* name, QWidget* control, QWidget* parent) {
    auto* group = new QGroupBox(QString::fromUtf8(title), parent);
    group->setObjectName(QString::fromUtf8(name));
    auto* layout = new QVBoxLayout(group);
    layout->setContentsMargins(4, 4, 4, 4);
    layout->addWidget(control);
    return group;
}

// The chooser over a model of its own: a catalogue's thousands of names go in as one reset, not an item each.
QComboBox* makeChooser(ToolkitWidgets& widgets) {
    auto* chooser = new QComboBox;
    chooser->setObjectName(QStringLiteral("ComboBox1"));
    widgets.chooserModel = new QStringListModel(chooser);
    chooser->setModel(widgets.chooserModel);
    chooser->setEditable(true);
    // Typed text must never become an entry: entry i stands for scenario i.
    chooser->setInsertPolicy(QComboBox::NoInsert);
    chooser->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    chooser->setMinimumContentsLength(10);
    // A chosen name shows from its start: scenario names are long and begin with what tells them apart.
    QObject::connect(chooser, &QComboBox::currentIndexChanged, chooser,
                     [chooser] { chooser->lineEdit()->setCursorPosition(0); });
    return chooser;
}

// The list as a view over the model of the window's rows.
QTableView* makeScenarioList(ToolkitWidgets& widgets, const QFont& windowFont) {
    auto* list = new QTableView;
    list->setObjectName(QStringLiteral("ListScenario"));
    widgets.listModel = new ScenarioListModel(list);
    list->setModel(widgets.listModel);
    list->setItemDelegate(new WholeTextToolTips(list));
    // A fill changes the scroll bars' ranges and the view's own frame around them. Both opaque, they repaint
    // alone, not the group, the splitter and the window under them as well (see LogView).
    list->setAutoFillBackground(true);
    list->verticalScrollBar()->setAutoFillBackground(true);
    list->horizontalScrollBar()->setAutoFillBackground(true);
    list->setFont(listFont(windowFont));
    list->setShowGrid(true);
    list->setSelectionBehavior(QAbstractItemView::SelectRows);
    list->setSelectionMode(QAbstractItemView::SingleSelection);
    list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    list->setWordWrap(false);
    // The columns are wide and few: stepping a whole column at a time would jump past most of a long one.
    list->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    list->verticalHeader()->setVisible(false);
    list->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    list->verticalHeader()->setDefaultSectionSize(list->fontMetrics().height() + 6);
    list->horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    list->horizontalHeader()->setStretchLastSection(false);
    list->horizontalHeader()->setHighlightSections(false);
    // The window gives every column its width. Qt's own smallest width is the widest glyph of the header's font,
    // which with some fonts is wider than the narrowest of those columns.
    list->horizontalHeader()->setMinimumSectionSize(0);
    return list;
}

LogView* makeLog(const QFont& windowFont) {
    auto* log = new LogView;
    log->setObjectName(QStringLiteral("Memo1"));
    log->setFont(logFont(windowFont));
    log->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    return log;
}

QPushButton* makeButton(QAction* action, const char* name) {
    auto* button = new QPushButton(action->text());
    button->setObjectName(QString::fromUtf8(name));
    QObject::connect(button, &QPushButton::clicked, action, &QAction::trigger);
    return button;
}

// A row of buttons; nullptr stands for the stretch that pushes the buttons after it to the right.
QHBoxLayout* buttonStrip(std::initializer_list<QPushButton*> buttons) {
    auto* strip = new QHBoxLayout;
    for (QPushButton* button : buttons) {
        if (button == nullptr) {
            strip->addStretch(1);
        } else {
            strip->addWidget(button);
        }
    }
    return strip;
}

// The settings group: two rows of labelled boxes, the chooser closing the second. Adds the boxes and the chooser to
// the widgets and, in keyboard order, to tabOrder.
QGroupBox* buildSettings(ToolkitWidgets& widgets, std::vector<QWidget*>& tabOrder, QWidget* parent) {
    auto* group = new QGroupBox(QString::fromUtf8("Настройки"), parent);
    group->setObjectName(QStringLiteral("grpSettings"));
    group->setFixedHeight(settingsHeight);
    auto* layout = new QVBoxLayout(group);
    layout->setContentsMargins(8, 4, 8, 6);
    layout->setSpacing(4);
    auto addRow = [&](const auto& specs, QWidget* extra, const char* extraLabel, int extraStretch) {
        auto* rowLayout = new QHBoxLayout;
        rowLayout->setSpacing(8);
        for (const BoxSpec& spec : specs) {
            QLineEdit* edit = spec.box == TextBox::SecretKey ? new SecretBox : new QLineEdit;
            edit->setObjectName(QString::fromUtf8(spec.name));
            widgets.textBoxes[static_cast<std::size_t>(spec.box)] = edit;
            rowLayout->addWidget(labelled(spec.label, edit, group), spec.stretch);
            tabOrder.push_back(edit);
        }
        if (extra != nullptr) {
            rowLayout->addWidget(labelled(extraLabel, extra, group), extraStretch);
            tabOrder.push_back(extra);
        }
        layout->addLayout(rowLayout);
    };
    addRow(firstRow, nullptr, nullptr, 0);
    widgets.chooser = makeChooser(widgets);
    addRow(secondRow, widgets.chooser, "Выберите сценарий", 5);

    QLineEdit* confirmId = widgets.textBoxes[static_cast<std::size_t>(TextBox::ConfirmId)];
    confirmId->setReadOnly(true);
    QPalette confirmPalette = confirmId->palette();
    confirmPalette.setColor(QPalette::Base, confirmIdBackground);
    confirmId->setPalette(confirmPalette);
    return group;
}

// The scenario list above the activity log, with a border between them to drag. Adds both to the widgets.
QSplitter* buildListAndLog(ToolkitWidgets& widgets, const QFont& windowFont, QWidget* parent) {
    widgets.list = makeScenarioList(widgets, windowFont);
    widgets.log = makeLog(windowFont);
    auto* splitter = new QSplitter(Qt::Vertical, parent);
    splitter->setObjectName(QStringLiteral("Splitter1"));
    splitter->setChildrenCollapsible(false);
    splitter->addWidget(filledGroup("Описание сценариев", "grpScenarios", widgets.list, splitter));
    splitter->addWidget(filledGroup("Лог тестирования", "grpLog", widgets.log, splitter));
    // A taller window gives its extra height to the log; the list keeps its own.
    splitter->setStretchFactor(0, 0);
    splitter->setStretchFactor(1, 1);
    splitter->setSizes({scenariosHeight, clientHeight - scenariosHeight});
    return splitter;
}

// A window frame's usual size where the platform cannot tell it before the window is shown: a caption and thin
// borders. Only the fitting on a small screen depends on it.
constexpr QMargins usualFrame(8, 32, 8, 8);

} // namespace

QRect fittedFrame(const QRect& available, const QSize& designed, const QSize& minimum, const QMargins& frame) {
    const QSize frameExtra(frame.left() + frame.right(), frame.top() + frame.bottom());
    // Each side keeps its designed length where the screen has room for it with the frame, and takes what there is
    // otherwise, down to the window's smallest usable size.
    const QSize client = designed.boundedTo(available.size() - frameExtra).expandedTo(minimum);
    QRect placed(QPoint(0, 0), client + frameExtra);
    placed.moveCenter(available.center());
    // A window larger than the screen still shows its caption: its top left corner stays on the screen.
    placed.moveLeft(std::max(placed.left(), available.left()));
    placed.moveTop(std::max(placed.top(), available.top()));
    return placed;
}

MainWindow::MainWindow(WindowSettings settings, QWidget* parent) : QMainWindow(parent) {
    setWindowTitle(QStringLiteral("TOVRA SHOP API"));
    ToolkitWidgets widgets;
    widgets.window = this;
    std::vector<QWidget*> tabOrder;

    auto* central = new QWidget(this);
    central->setObjectName(QStringLiteral("centralWidget"));
    auto* layout = new QVBoxLayout(central);
    layout->setContentsMargins(4, 4, 4, 0);
    layout->setSpacing(4);
    layout->addWidget(buildSettings(widgets, tabOrder, central));

    // The actions and their buttons: loading and running above the list, the report below the log.
    QPushButton* loadButton = makeButton(
        makeAction("actLoadScenario", "Загрузить сценарии", TfrmTOVRAAPI::Action::LoadScenario), "btnLoadScenario");
    QPushButton* goButton =
        makeButton(makeAction("actGoTest", "Начать тест", TfrmTOVRAAPI::Action::GoTest), "btnGoTest");
    QPushButton* runAllButton =
        makeButton(makeAction("actRunAll", "Запустить все", TfrmTOVRAAPI::Action::RunAll), "btnRunAll");
    QPushButton* probesButton = makeButton(makeProbesAction(), "btnProbes");
    QPushButton* saveButton = makeButton(makeSaveResultsAction(), "btnSaveResults");
    QPushButton* reportButton =
        makeButton(makeAction("actReport", "Сформировать отчет", TfrmTOVRAAPI::Action::Report), "btnReport");
    // "Начать тест" keeps the strip's right edge; running them all stands beside it, on its left, and the probes,
    // which go beyond the catalogue, on the left of that.
    layout->addLayout(buttonStrip({loadButton, nullptr, probesButton, runAllButton, goButton}));
    layout->addWidget(buildListAndLog(widgets, font(), central), 1);
    // Saving what ran stands left of the report, which keeps the strip's right edge: the two are easily confused,
    // and only the report is sent anywhere.
    layout->addLayout(buttonStrip({nullptr, saveButton, reportButton}));
    setCentralWidget(central);

    buildStatusBar(widgets);

    tabOrder.insert(tabOrder.end(), {loadButton, probesButton, runAllButton, goButton, widgets.list, widgets.log,
                                     saveButton, reportButton});
    for (std::size_t i = 1; i < tabOrder.size(); ++i) {
        setTabOrder(tabOrder[i - 1], tabOrder[i]);
    }

    placeOnScreen(QGuiApplication::primaryScreen());

    fCollector = std::make_unique<report::RunCollector>();
    fCollector->attach(settings);
    fToolkit = std::make_unique<QtToolkit>(widgets);
    fForm = std::make_unique<TfrmTOVRAAPI>(*fToolkit, std::move(settings));

    // A row opens its scenario's diagnosis on a double-click or Enter, whatever the desktop's click setting: Qt's
    // own "activated" comes at a single click on a desktop set to open items so.
    fList = widgets.list;
    connect(widgets.list, &QAbstractItemView::doubleClicked, this,
            [this](const QModelIndex& index) { openDiagnosis(index.row()); });
    widgets.list->installEventFilter(this);
}

bool MainWindow::eventFilter(QObject* watched, QEvent* event) {
    if (watched == fList && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) && fList->currentIndex().isValid()) {
            openDiagnosis(fList->currentIndex().row());
            return true;
        }
    }
    return QMainWindow::eventFilter(watched, event);
}

void MainWindow::openDiagnosis(int row) {
    if (busy() || row < 0) {
        return;
    }
    runBusy([this, row] { fForm->ShowDiagnosis(row); });
}

void MainWindow::buildStatusBar(ToolkitWidgets& widgets) {
    auto* bar = new QStatusBar(this);
    bar->setObjectName(QStringLiteral("StatusBar1"));
    bar->setSizeGripEnabled(true);
    auto* panel = new QLabel(bar);
    panel->setObjectName(QStringLiteral("StatusBar1Panel"));
    panel->setFixedWidth(statusPanelWidth);
    panel->setTextFormat(Qt::PlainText);
    bar->addWidget(panel);
    // The note beside it takes the rest of the bar: a reason can be long, and its tooltip holds it whole.
    auto* note = new QLabel(bar);
    note->setObjectName(QStringLiteral("StatusBar1Note"));
    note->setTextFormat(Qt::PlainText);
    note->setMinimumWidth(0);
    note->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    bar->addWidget(note, 1);
    setStatusBar(bar);
    widgets.statusPanel = panel;
    widgets.statusNote = note;
}

void MainWindow::placeOnScreen(const QScreen* screen) {
    if (screen == nullptr) {
        resize(clientWidth, clientHeight);
        return;
    }
    const QWindow* handle = windowHandle();
    const QMargins known = handle != nullptr ? handle->frameMargins() : QMargins();
    const QMargins frame = known.isNull() ? usualFrame : known;
    const QRect placed =
        fittedFrame(screen->availableGeometry(), QSize(clientWidth, clientHeight), minimumSizeHint(), frame);
    resize(placed.size().shrunkBy(frame));
    // A window's position is its frame's.
    move(placed.topLeft());
}

void MainWindow::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    // Shown, the window knows its real frame: a frame that would stick out of the screen is fitted once more.
    if (fPlacedWithRealFrame || event->spontaneous() || windowHandle() == nullptr ||
        windowHandle()->frameMargins().isNull()) {
        return;
    }
    fPlacedWithRealFrame = true;
    const QScreen* shownOn = screen();
    if (shownOn != nullptr && !shownOn->availableGeometry().contains(frameGeometry())) {
        placeOnScreen(shownOn);
    }
}

MainWindow::~MainWindow() = default;

QAction* MainWindow::makeAction(const char* name, const char* caption, std::function<void()> onTrigger) {
    auto* qaction = new QAction(QString::fromUtf8(caption), this);
    qaction->setObjectName(QString::fromUtf8(name));
    connect(qaction, &QAction::triggered, this, [this, trigger = std::move(onTrigger)] {
        // Input is swallowed while the logic runs, so only the program itself could come back in here.
        if (busy()) {
            return;
        }
        trigger();
    });
    addAction(qaction);
    return qaction;
}

QAction* MainWindow::makeAction(const char* name, const char* caption, TfrmTOVRAAPI::Action action) {
    return makeAction(name, caption, [this, action] { runBusy([this, action] { fForm->invoke(action); }); });
}

QAction* MainWindow::makeProbesAction() {
    return makeAction("actProbes", "Пробы…", [this] {
        ProbeDialog dialog(fForm->probeSettings(), this);
        if (dialog.exec() != QDialog::Accepted) {
            return;
        }
        // Kept for the next time: the dialog opens again with what the user chose last.
        fForm->setProbeSettings(dialog.settings());
        runBusy([this] { fForm->invoke(TfrmTOVRAAPI::Action::Probes); });
    });
}

QAction* MainWindow::makeSaveResultsAction() {
    return makeAction("actSaveResults", "Сохранить результаты…",
                      [this] { runBusy([this] { report::saveResults(*fToolkit, *fForm, *fCollector); }); });
}

bool MainWindow::runBusy(const std::function<void()>& step) {
    // However the step ends, the busy state and its cursor end with it.
    struct Busy {
        int& depth;
        explicit Busy(int& busyDepth) : depth(busyDepth) {
            ++depth;
            QGuiApplication::setOverrideCursor(Qt::WaitCursor);
        }
        ~Busy() {
            QGuiApplication::restoreOverrideCursor();
            --depth;
        }
        Busy(const Busy&) = delete;
        Busy& operator=(const Busy&) = delete;
    } busy(fBusyDepth);
    // The logic hands its own errors to the error box; whatever still escapes must not unwind through Qt.
    std::string escaped;
    try {
        step();
        // The step's last lines are in the log when it ends, not only at the next repaint.
        fToolkit->flushLog();
        return true;
    } catch (const std::exception& error) {
        escaped = error.what();
    } catch (...) {
        escaped = "An unexpected error occurred";
    }
    try {
        fToolkit->showError(escaped);
    } catch (...) {
        // Not even the error box could be shown (out of memory): the text goes where a developer can read it.
        std::fprintf(stderr, "tovra-bench: %s\n", escaped.c_str());
    }
    return false;
}

void MainWindow::formCreate() {
    runBusy([this] { fForm->FormCreate(); });
}

void MainWindow::closeEvent(QCloseEvent* event) {
    // A close request that arrives while the logic runs (say, from a message box's own event loop) is refused:
    // the logic is strictly sequential.
    if (busy()) {
        event->ignore();
        return;
    }
    bool mayClose = false;
    if (!runBusy([this, &mayClose] { mayClose = fForm->FormCloseQuery(); })) {
        mayClose = false;
    }
    event->setAccepted(mayClose);
}

} // namespace tovra
