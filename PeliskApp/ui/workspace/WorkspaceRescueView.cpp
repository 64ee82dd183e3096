/*
 * Builds a centred column of symbol, texts and two buttons, and fills it from the navigation. The
 * constructor makes the widgets, wires the buttons and ends with refresh(), which sets the texts
 * and picks what is visible. The buttons change the navigation and leave this view as it is, and
 * nothing here listens for such changes, so the owner has to call refresh() after the search text,
 * the filter or the counts move.
 */
#include "ui/workspace/WorkspaceRescueView.hpp"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "session/SessionNavigation.hpp"
#include "ui/PeliskFonts.hpp"
#include "ui/PeliskSymbols.hpp"
#include "ui/PeliskTheme.hpp"
#include "ui/workspace/WorkspaceStyle.hpp"
#include "ui/workspace/WorkspaceText.hpp"

namespace pelisk {

WorkspaceRescueView::WorkspaceRescueView(SessionNavigation& navigation, QWidget* parent)
    : QWidget(parent), navigation_(navigation) {
    setObjectName(QStringLiteral("noMatchRescueView"));
    // Not kept in a member, as refresh() has nothing to change on it; being a child, it is deleted
    // with the view.
    auto* symbol = new PeliskSymbolView(QStringLiteral("magnifyingglass.circle"), 40,
                                        PeliskTheme::withAlpha(PeliskTheme::bronzeGold(), 0.75), this);
    symbol->setObjectName(QStringLiteral("rescueSymbol"));
    heading_ = WorkspaceStyle::wrappedLabel(QStringLiteral("rescueHeading"),
                                            PeliskFonts::system(13, QFont::DemiBold), this);
    heading_->setContentsMargins(16, 0, 16, 0);
    hint_ = WorkspaceStyle::wrappedLabel(QStringLiteral("rescueHint"), PeliskFonts::system(11), this);
    hint_->setContentsMargins(20, 0, 20, 0);
    WorkspaceStyle::secondary(hint_);
    matches_ =
        WorkspaceStyle::wrappedLabel(QStringLiteral("rescueMatchesText"), PeliskFonts::system(11), this);
    matches_->setTextFormat(Qt::RichText);  // the bold marks; every other character is escaped
    matches_->setContentsMargins(20, 0, 20, 0);
    WorkspaceStyle::secondary(matches_);
    jump_ = WorkspaceStyle::prominentButton(QStringLiteral("rescueJumpButton"),
                                            QStringLiteral("tray.full.fill"), this);
    clear_ = WorkspaceStyle::linkButton(QStringLiteral("rescueClearButton"), this);
    connect(jump_, &QPushButton::clicked, this, [this] { navigation_.switchToAllKeepingSearchQuery(); });
    connect(clear_, &QPushButton::clicked, this, [this] { navigation_.setSearchQuery(std::string()); });

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 16, 16, 16);
    layout->setSpacing(12);
    layout->addStretch(1);
    layout->addWidget(symbol, 0, Qt::AlignHCenter);
    layout->addWidget(heading_);
    layout->addWidget(hint_);
    layout->addWidget(matches_);
    layout->addWidget(jump_, 0, Qt::AlignHCenter);
    layout->addWidget(clear_, 0, Qt::AlignHCenter);
    layout->addStretch(1);
    refresh();
}

void WorkspaceRescueView::refresh() {
    const std::int64_t count = navigation_.globalMatchesOutsideCurrentFilterCount();
    // The text as typed, untrimmed, shown literally.
    heading_->setText(WorkspaceText::format(QStringLiteral("Không tìm thấy \"%@\" trong nhóm này"), this,
                                            {QString::fromStdString(navigation_.searchQuery())}));
    // The count picks one of two faces: at 0 the hint stands alone under the heading, at 3 the
    // hint goes and the matches line and jump button take its place. The heading and the clear
    // button stay in both.
    hint_->setVisible(count <= 0);
    matches_->setVisible(count > 0);
    jump_->setVisible(count > 0);
    hint_->setText(WorkspaceText::text(
        QStringLiteral(
            "Hỗ trợ gõ tiếng Việt không dấu, viết tắt chữ cái đầu, tên miền, tài khoản hoặc đuôi IP."),
        this));
    // At zero both widgets are hidden, so the number left in them from an earlier search is not
    // seen.
    if (count > 0) {
        // The number is put in first and the ** marks are turned into HTML afterwards, so the
        // count ends up inside the bold part.
        matches_->setText(WorkspaceText::boldMarkedHtml(WorkspaceText::counted(
            QStringLiteral(
                "Tuy nhiên có **%lld kết quả khớp** đang nằm ở các danh mục khác trong kho của bạn:"),
            this, count)));
        jump_->setText(
            WorkspaceText::counted(QStringLiteral("Xem ngay %lld kết quả ở Toàn bộ kho →"), this, count));
        // Read back from the button, so it has to follow setText() or it would carry the previous
        // count.
        jump_->setAccessibleName(jump_->text());
    }
    clear_->setText(WorkspaceText::text(QStringLiteral("Xóa từ khóa tìm kiếm (Esc)"), this));
    clear_->setAccessibleName(clear_->text());
}

}  // namespace pelisk
