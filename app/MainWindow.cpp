#include "app/MainWindow.h"

#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QFocusEvent>
#include <QFontDatabase>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPalette>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QSplitter>
#include <QStatusBar>
#include <QTableWidget>
#include <QVBoxLayout>

#include <cstdio>
#include <exception>
#include <string>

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

QFont logFont(const QFont& base) {
    const QString face = QStringLiteral("Lucida Console");
    if (QFontDatabase::hasFamily(face)) {
        QFont font = base;
        font.setFamily(face);
        font.setStyleHint(QFont::Monospace);
        return font;
    }
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    // A font sized in pixels has no point size to hand on.
    if (base.pointSizeF() > 0) {
        font.setPointSizeF(base.pointSizeF());
    } else {
        font.setPixelSize(base.pixelSize());
    }
    return font;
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

QComboBox* makeChooser() {
    auto* chooser = new QComboBox;
    chooser->setObjectName(QStringLiteral("ComboBox1"));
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

QTableWidget* makeScenarioList(const QFont& windowFont) {
    auto* list = new QTableWidget;
    list->setObjectName(QStringLiteral("ListScenario"));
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
    return list;
}

QPlainTextEdit* makeLog(const QFont& windowFont) {
    auto* log = new QPlainTextEdit;
    log->setObjectName(QStringLiteral("Memo1"));
    log->setFont(logFont(windowFont));
    log->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // The log only grows: an undo history of every appended line would cost memory and time for nothing.
    log->setUndoRedoEnabled(false);
    return log;
}

QPushButton* makeButton(QAction* action, const char* name) {
    auto* button = new QPushButton(action->text());
    button->setObjectName(QString::fromUtf8(name));
    QObject::connect(button, &QPushButton::clicked, action, &QAction::trigger);
    return button;
}

} // namespace

MainWindow::MainWindow(WindowSettings settings, QWidget* parent) : QMainWindow(parent) {
    setWindowTitle(QStringLiteral("TOVRA SHOP API"));
    ToolkitWidgets widgets;
    widgets.window = this;

    auto* central = new QWidget(this);
    central->setObjectName(QStringLiteral("centralWidget"));
    auto* layout = new QVBoxLayout(central);
    layout->setContentsMargins(4, 4, 4, 0);
    layout->setSpacing(4);

    auto* settingsGroup = new QGroupBox(QString::fromUtf8("Настройки"), central);
    settingsGroup->setObjectName(QStringLiteral("grpSettings"));
    settingsGroup->setFixedHeight(settingsHeight);
    auto* settingsLayout = new QVBoxLayout(settingsGroup);
    settingsLayout->setContentsMargins(8, 4, 8, 6);
    settingsLayout->setSpacing(4);
    std::vector<QWidget*> tabOrder;
    auto addRow = [&](const auto& specs, QWidget* extra, const char* extraLabel, int extraStretch) {
        auto* rowLayout = new QHBoxLayout;
        rowLayout->setSpacing(8);
        for (const BoxSpec& spec : specs) {
            QLineEdit* edit = spec.box == TextBox::SecretKey ? new SecretBox : new QLineEdit;
            edit->setObjectName(QString::fromUtf8(spec.name));
            widgets.textBoxes[static_cast<std::size_t>(spec.box)] = edit;
            rowLayout->addWidget(labelled(spec.label, edit, settingsGroup), spec.stretch);
            tabOrder.push_back(edit);
        }
        if (extra != nullptr) {
            rowLayout->addWidget(labelled(extraLabel, extra, settingsGroup), extraStretch);
            tabOrder.push_back(extra);
        }
        settingsLayout->addLayout(rowLayout);
    };
    addRow(firstRow, nullptr, nullptr, 0);
    widgets.chooser = makeChooser();
    addRow(secondRow, widgets.chooser, "Выберите сценарий", 5);

    QLineEdit* confirmId = widgets.textBoxes[static_cast<std::size_t>(TextBox::ConfirmId)];
    confirmId->setReadOnly(true);
    QPalette confirmPalette = confirmId->palette();
    confirmPalette.setColor(QPalette::Base, confirmIdBackground);
    confirmId->setPalette(confirmPalette);
    layout->addWidget(settingsGroup);

    QPushButton* loadButton = makeButton(
        makeAction("actLoadScenario", "Загрузить сценарии", TfrmTOVRAAPI::Action::LoadScenario), "btnLoadScenario");
    QPushButton* goButton =
        makeButton(makeAction("actGoTest", "Начать тест", TfrmTOVRAAPI::Action::GoTest), "btnGoTest");
    QPushButton* runAllButton =
        makeButton(makeAction("actRunAll", "Запустить все", TfrmTOVRAAPI::Action::RunAll), "btnRunAll");
    QPushButton* reportButton =
        makeButton(makeAction("actReport", "Сформировать отчет", TfrmTOVRAAPI::Action::Report), "btnReport");
    auto* topStrip = new QHBoxLayout;
    topStrip->addWidget(loadButton);
    topStrip->addStretch(1);
    topStrip->addWidget(goButton);
    topStrip->addWidget(runAllButton);
    layout->addLayout(topStrip);

    widgets.list = makeScenarioList(font());
    widgets.log = makeLog(font());
    auto* splitter = new QSplitter(Qt::Vertical, central);
    splitter->setObjectName(QStringLiteral("Splitter1"));
    splitter->setChildrenCollapsible(false);
    splitter->addWidget(filledGroup("Описание сценариев", "grpScenarios", widgets.list, splitter));
    splitter->addWidget(filledGroup("Лог тестирования", "grpLog", widgets.log, splitter));
    // A taller window gives its extra height to the log; the list keeps its own.
    splitter->setStretchFactor(0, 0);
    splitter->setStretchFactor(1, 1);
    splitter->setSizes({scenariosHeight, clientHeight - scenariosHeight});
    layout->addWidget(splitter, 1);

    auto* bottomStrip = new QHBoxLayout;
    bottomStrip->addStretch(1);
    bottomStrip->addWidget(reportButton);
    layout->addLayout(bottomStrip);

    setCentralWidget(central);

    auto* statusBar = new QStatusBar(this);
    statusBar->setObjectName(QStringLiteral("StatusBar1"));
    statusBar->setSizeGripEnabled(true);
    auto* panel = new QLabel(statusBar);
    panel->setObjectName(QStringLiteral("StatusBar1Panel"));
    panel->setFixedWidth(statusPanelWidth);
    panel->setTextFormat(Qt::PlainText);
    statusBar->addWidget(panel);
    setStatusBar(statusBar);
    widgets.statusPanel = panel;

    tabOrder.push_back(loadButton);
    tabOrder.push_back(goButton);
    tabOrder.push_back(runAllButton);
    tabOrder.push_back(widgets.list);
    tabOrder.push_back(widgets.log);
    tabOrder.push_back(reportButton);
    for (std::size_t i = 1; i < tabOrder.size(); ++i) {
        setTabOrder(tabOrder[i - 1], tabOrder[i]);
    }

    resize(clientWidth, clientHeight);
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        QRect frame(QPoint(0, 0), size());
        frame.moveCenter(screen->availableGeometry().center());
        move(frame.topLeft());
    }

    fToolkit = std::make_unique<QtToolkit>(widgets);
    fForm = std::make_unique<TfrmTOVRAAPI>(*fToolkit, std::move(settings));
}

MainWindow::~MainWindow() = default;

QAction* MainWindow::makeAction(const char* name, const char* caption, TfrmTOVRAAPI::Action action) {
    auto* qaction = new QAction(QString::fromUtf8(caption), this);
    qaction->setObjectName(QString::fromUtf8(name));
    connect(qaction, &QAction::triggered, this, [this, action] {
        // Input is swallowed while the logic runs, so only the program itself could come back in here.
        if (busy()) {
            return;
        }
        runBusy([this, action] { fForm->invoke(action); });
    });
    addAction(qaction);
    return qaction;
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
