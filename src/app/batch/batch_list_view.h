#pragma once
// The batch list: a table over the batch list model with check boxes, row colours
// by state, the summary rows drawn in their fixed look, a tip per File Name cell,
// the row context menu and the header's column menu. Row operations act on the
// model; the selection commands (Move Up and Move Down) move the selection only.
#include <QColor>
#include <QFont>
#include <QList>
#include <QPointer>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QVector>

class CBatchPreview;

namespace plenvo {
class BatchListModel;
class WindowBase;
}

// Paints a row in its state's colour; summary rows white with dark-blue text, no
// check box and no selection highlight.
class BatchRowDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;

protected:
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override;
};

class CXTListCtrlMenu : public QTableView {
    Q_OBJECT
public:
    explicit CXTListCtrlMenu(plenvo::BatchListModel* model, QWidget* parent = nullptr);

    plenvo::BatchListModel* BatchModel() const { return m_model; }

    // Selected display rows, ascending; the first selected row or -1.
    QList<int> SelectedRows() const;
    int FirstSelectedRow() const;
    void SelectRow(int row);

    // Selection moves of Move Down and Move Up.
    void MoveDown();
    void MoveUp();

    // Sorts by a header click: File Name always descending, any other column in
    // the direction that alternates per column, starting ascending.
    void SortByHeader(int column);

    // The column menu's operations.
    void ShowColumn(int column, bool show);
    bool IsColumnVisible(int column) const { return !isColumnHidden(column); }
    void SizeColumnToFit(int column); // -1: every column

    // The text of a column's menu item, for tests.
    QStringList ColumnMenuTexts() const;

    // The window that receives the list's requests, and the Player page the list
    // stops before it lets a file be changed.
    void SetNotifyWnd(plenvo::WindowBase* window);
    void SetPreview(CBatchPreview* preview);
    // Command 32793: the tag editor on the first selected file row, asked of the
    // window once this handler has returned; string 125 when no file is selected.
    void OnTagEditor();
    // The window's Tag Editor command (WM_APP+45): the player stops first.
    void OnOpenTagEditorMessage();
    // The row menu's Stop: the player can stop, and what plays is the selected file.
    bool IsRowMenuStopEnabled() const;

    // The hint drawn across the viewport while the list has no rows; an empty
    // text draws none.
    void SetDropHint(const QString& text, const QFont& font, const QColor& colour);
    QString DropHintText() const { return m_strDropHint; }
    // Where the hint's text is drawn, in viewport co-ordinates; empty when none is.
    QRect DropHintRect() const;

signals:
    // A command of the row context menu (the window's command ids).
    void commandRequested(unsigned id);
    // A header click sorted the list.
    void sorted();

protected:
    bool viewportEvent(QEvent* e) override;
    void contextMenuEvent(QContextMenuEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void paintEvent(QPaintEvent* e) override;
    void scrollContentsBy(int dx, int dy) override;

private:
    void SpanSummaryLabels();
    void ShowRowMenu(const QPoint& globalPos);
    // Where a menu asked for from the keyboard opens: under the current row.
    QPoint KeyboardMenuPos() const;
    void ShowHeaderMenu(const QPoint& globalPos, int column);

    plenvo::BatchListModel* m_model;
    QPointer<plenvo::WindowBase> m_notifyWnd;
    QPointer<CBatchPreview> m_preview;
    QVector<int> m_savedWidths;
    QVector<bool> m_ascending;
    int m_nMenuColumn = -1;
    QString m_strDropHint;
    QFont m_dropHintFont;
    QColor m_dropHintColour;
};
