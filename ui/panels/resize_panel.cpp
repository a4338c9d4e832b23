#include "ui/panels/resize_panel.h"

#include <QSignalBlocker>

#include "ui/widgets.h"

namespace {

const char* const kModes[] = {"both", "width", "height"};

}  // namespace

ResizePanel::ResizePanel(ActionPanelHost& host, QWidget* parent)
    : ActionPanel(host, TranslatedWindow::ResizePanel, "resize", QStringLiteral("Resize"), QStringLiteral("frmgb2resize"), parent) {
    QGroupBox* box = groupBox();
    const QStringList units = {QStringLiteral("pixels"), QStringLiteral("percent")};
    widthLabel_ = MakeLabel(box, QStringLiteral("Width:"), 16, 36);
    widthBox_ = MakeNumberBox(box, "sewidth", 5, 0, 10000, 100);
    widthBox_.edit->setGeometry(70, 32, 60, 24);
    widthUnitList_ = MakeList(box, QStringLiteral("lbwt"), units);
    widthUnitList_->setGeometry(0, 32, 90, 24);
    heightLabel_ = MakeLabel(box, QStringLiteral("Height:"), 16, 68);
    heightBox_ = MakeNumberBox(box, "seheight", 5, 0, 10000, 100);
    heightBox_.edit->setGeometry(70, 64, 60, 24);
    heightUnitList_ = MakeList(box, QStringLiteral("lbht"), units);
    heightUnitList_->setGeometry(0, 64, 90, 24);
    MakeLabel(box, QStringLiteral("Use:"), 16, 104, "Label3");
    modeList_ = MakeList(box, QStringLiteral("lbuse"),
                      {QStringLiteral("Both width and height"), QStringLiteral("Width (keep aspect ratio)"),
                       QStringLiteral("Height (keep aspect ratio)")});
    modeList_->setGeometry(16, 122, 200, 24);
    for (QLineEdit* edit : {widthBox_.edit, heightBox_.edit}) InstallKeyFilter(edit, KeyFilterKind::Digits);
    AlignColumn({{widthLabel_, widthBox_, widthUnitList_}, {heightLabel_, heightBox_, heightUnitList_}});
    modeList_->resize(widthUnitList_->x() + widthUnitList_->width() - modeList_->x(), modeList_->height());

    for (QLineEdit* edit : {widthBox_.edit, heightBox_.edit})
        connect(edit, &QLineEdit::textChanged, this, &ResizePanel::onSizeChanged);
    for (QComboBox* list : {widthUnitList_, heightUnitList_, modeList_})
        connect(list, &QComboBox::currentIndexChanged, this, &ResizePanel::onSizeChanged);
}

void ResizePanel::fill(const pictorix::ActionFields& fields) {
    widthBox_.edit->setText(QString::fromStdString(fields.text(1)));
    heightBox_.edit->setText(QString::fromStdString(fields.text(2)));
    SelectUnit(widthUnitList_, fields.text(3));
    SelectUnit(heightUnitList_, fields.text(4));
    const std::string& mode = fields.text(5);
    for (int i = 0; i < 3; ++i)
        if (mode == kModes[i]) modeList_->setCurrentIndex(i);
}

std::string ResizePanel::compose() const {
    const int mode = modeList_->currentIndex();
    return "resize;" + widthBox_.edit->text().toStdString() + ";" + heightBox_.edit->text().toStdString() + ";" +
           UnitWord(widthUnitList_->currentIndex()) + ";" + UnitWord(heightUnitList_->currentIndex()) + ";" +
           kModes[mode >= 0 && mode < 3 ? mode : 0];
}

void ResizePanel::onSizeChanged() { writeBack(); }

void ResizePanel::languageChanged() {
    AlignColumn({{widthLabel_, widthBox_, widthUnitList_}, {heightLabel_, heightBox_, heightUnitList_}});
    modeList_->resize(widthUnitList_->x() + widthUnitList_->width() - modeList_->x(), modeList_->height());
    // The translated lists start again from their first entries; the action keeps its
    // words until the next change in this panel writes what the lists show.
    for (QComboBox* list : {widthUnitList_, heightUnitList_, modeList_}) {
        const QSignalBlocker quiet(list);
        list->setCurrentIndex(0);
    }
}
