/*
 * Shows the batch list model as a table in which the file rows come first and the summary rows
 * follow. The delegate takes a row's colour and summary state from the model's roles, and the view
 * asks the model which rows are files before it steps the selection, shows a tip or opens the tag
 * editor. Row menu choices leave as commandRequested signals, while the header menu acts on the
 * view itself. A tag editor request is posted to the notify window; coming through
 * OnOpenTagEditorMessage, it stops the preview first.
 */
#include "app/batch/batch_list_view.h"

#include "app/batch/batch_ids.h"
#include "app/batch/batch_preview.h"
#include "base/string_ids.h"
#include "base/string_table.h"
#include "batch/batch_list_model.h"
#include "ui/message_box.h"
#include "ui/window_base.h"

#include <QContextMenuEvent>
#include <QHeaderView>
#include <QHelpEvent>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QMenu>
#include <QPainter>
#include <QToolTip>

using namespace plenvo;
using namespace batchwnd;

namespace {

QColor ColourOf(BatchRowColour c)
{
    return QColor::fromRgb(BatchRowColourRgb(c));
}

bool IsSummary(const QModelIndex& index)
{
    return index.data(BatchListModel::SummaryRowRole).toBool();
}

} // namespace

// ---- delegate --------------------------------------------------------------

void BatchRowDelegate::initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const
{
    // The base class fills the option from the model first, so the changes below override what it
    // set.
    QStyledItemDelegate::initStyleOption(option, index);
    const QVariant colour = index.data(BatchListModel::RowColourRole);
    if (colour.isValid()) {
        const QColor c = ColourOf(BatchRowColour(colour.toInt()));
        // HighlightedText is left alone, so a style that uses it for selected rows still draws
        // their text in the selection's colour.
        option->palette.setColor(QPalette::Text, c);
        option->palette.setColor(QPalette::WindowText, c);
    }
    // paint() draws summary rows without this option, but the base class also uses it to measure
    // cells, and without the flag it reserves no room for a check box.
    if (IsSummary(index))
        option->features &= ~QStyleOptionViewItem::HasCheckIndicator;
}

void BatchRowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                             const QModelIndex& index) const
{
    if (!IsSummary(index)) {
        QStyledItemDelegate::paint(painter, option, index);
        return;
    }
    // The summary rows look the same selected or not: white, dark-blue text.
    const QRect cell = option.rect.adjusted(1, 1, -1, -1);
    // The painter is shared with the cells drawn after this one, so its pen and font must be put
    // back.
    painter->save();
    painter->fillRect(cell, Qt::white);
    painter->setPen(ColourOf(BatchRowColour::Summary));
    painter->setFont(option.font);
    const Qt::Alignment align = (index.column() == 0 ? Qt::AlignLeft : Qt::AlignHCenter) | Qt::AlignVCenter;
    const QString text = index.data(Qt::DisplayRole).toString();
    // The text area is 2 pixels in from each side of the cell, hence the 4 in the elision width.
    // An option 100 pixels wide gives a cell of 98 and text of at most 94.
    painter->drawText(cell.adjusted(2, 0, -2, 0), int(align) | Qt::TextSingleLine,
                      option.fontMetrics.elidedText(text, Qt::ElideRight, cell.width() - 4));
    painter->restore();
}

// ---- list ------------------------------------------------------------------

CXTListCtrlMenu::CXTListCtrlMenu(BatchListModel* model, QWidget* parent)
    : QTableView(parent)
    , m_model(model)
{
    setObjectName(QStringLiteral("ctl1286"));
    setModel(model);
    // The view does not take ownership of a delegate; the parent given here is what deletes it.
    setItemDelegate(new BatchRowDelegate(this));
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setShowGrid(true);
    setWordWrap(false);
    setAlternatingRowColors(false);
    setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    verticalHeader()->hide();
    // Fixed row heights keep lists of many thousand rows quick to lay out.
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 6);
    horizontalHeader()->setSectionsMovable(true);
    horizontalHeader()->setSectionsClickable(true);
    horizontalHeader()->setSortIndicatorShown(true);
    // Section -1 shows no sort arrow until a column is sorted.
    horizontalHeader()->setSortIndicator(-1, Qt::AscendingOrder);
    horizontalHeader()->setHighlightSections(false);
    horizontalHeader()->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(horizontalHeader(), &QHeaderView::sectionClicked, this, &CXTListCtrlMenu::SortByHeader);
    // Both signals have the same type, so one loop can connect them. Adding or removing file rows
    // moves the summary rows, which leaves the old spans on the wrong rows.
    for (auto signal : {&QAbstractItemModel::rowsInserted, &QAbstractItemModel::rowsRemoved})
        connect(model, signal, this, &CXTListCtrlMenu::SpanSummaryLabels);
    connect(model, &QAbstractItemModel::modelReset, this, &CXTListCtrlMenu::SpanSummaryLabels);
    connect(model, &QAbstractItemModel::layoutChanged, this, &CXTListCtrlMenu::SpanSummaryLabels);
    connect(horizontalHeader(), &QHeaderView::customContextMenuRequested, this, [this](const QPoint& p) {
        ShowHeaderMenu(horizontalHeader()->mapToGlobal(p), horizontalHeader()->logicalIndexAt(p));
    });
}

// Spans belong to row numbers, not to the rows' contents, so they are cleared and set again from
// the current counts. With 3 file rows and 5 rows in all, rows 3 and 4 each get one cell over
// columns 0 and 1.
void CXTListCtrlMenu::SpanSummaryLabels()
{
    // The summary rows' labels read whole across the empty File Name cell.
    clearSpans();
    for (int row = m_model->fileRowCount(); row < m_model->rowCount(); ++row)
        setSpan(row, 0, 1, 2);
}

QList<int> CXTListCtrlMenu::SelectedRows() const
{
    QList<int> rows;
    if (!selectionModel())
        return rows;
    for (const QModelIndex& i : selectionModel()->selectedRows())
        rows.append(i.row());
    // The selection model promises no row order, and FirstSelectedRow relies on the front entry
    // being the topmost row.
    std::sort(rows.begin(), rows.end());
    return rows;
}

int CXTListCtrlMenu::FirstSelectedRow() const
{
    const QList<int> rows = SelectedRows();
    return rows.isEmpty() ? -1 : rows.first();
}

// Makes the row the current one and the sole selection, and scrolls it into view. A row out of
// range, such as the -1 of FirstSelectedRow, clears the selection instead. Summary rows are not
// refused here, so callers that want files must check isFileRow first.
void CXTListCtrlMenu::SelectRow(int row)
{
    if (row < 0 || row >= m_model->rowCount()) {
        clearSelection();
        return;
    }
    const QModelIndex index = m_model->index(row, 0);
    selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    scrollTo(index);
}

// Steps from the topmost selected row and leaves just the next one selected. With nothing selected
// the starting row is -1, so row 0 is chosen; a list of fewer than two rows is left as it is.
void CXTListCtrlMenu::MoveDown()
{
    const int count = m_model->rowCount();
    if (count < 2)
        return;
    // The summary rows take no selection: the last file row is the end.
    const int b = FirstSelectedRow();
    if (b < count - 1 && m_model->isFileRow(b + 1))
        SelectRow(b + 1);
}

void CXTListCtrlMenu::MoveUp()
{
    const int count = m_model->rowCount();
    if (count < 2)
        return;
    const int b = FirstSelectedRow();
    // Unlike MoveDown, this does nothing without a selection.
    if (b < 0)
        return;
    // From the last row the step starts one row higher. With files in rows 0 to 2 and summaries in
    // 3 and 4, a selection on row 4 starts from 3 and lands on row 2, the last file.
    const int start = b == count - 1 ? count - 2 : b;
    if (start > 0 && m_model->isFileRow(start - 1))
        SelectRow(start - 1);
}

void CXTListCtrlMenu::SortByHeader(int column)
{
    const int fileNameColumn = BatchColumnIndex(m_model->batchType(), BatchColumn::FileName);
    // The header updates its indicator before it emits sectionClicked, so this is already the
    // order for the new sort.
    Qt::SortOrder order = horizontalHeader()->sortIndicatorOrder();
    if (column == fileNameColumn) {
        // The header's own choice is replaced for File Name, and the indicator is set to match so
        // that the arrow agrees with the sort.
        order = Qt::DescendingOrder;
        horizontalHeader()->setSortIndicator(column, order);
    }
    // The selection follows its files through the sort.
    QStringList selectedPaths;
    // Paths have to be collected before the sort, because the row numbers mean other files
    // afterwards.
    for (int row : SelectedRows())
        selectedPaths.append(m_model->rowPath(row));
    m_model->sort(column, order);
    if (!selectedPaths.isEmpty()) {
        QItemSelection selection;
        // Rows are matched by path, so if two rows share a selected path both end up selected. The
        // ranges are gathered first and applied in one call, which replaces the old selection in a
        // single change.
        for (int row = 0; row < m_model->fileRowCount(); ++row) {
            if (selectedPaths.contains(m_model->rowPath(row)))
                selection.select(m_model->index(row, 0), m_model->index(row, m_model->columnCount() - 1));
        }
        selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect);
    }
    // Emitted last, so that listeners find the new order and the restored selection.
    emit sorted();
}

void CXTListCtrlMenu::ShowColumn(int column, bool show)
{
    if (column < 0 || column >= m_model->columnCount())
        return;
    // The array grows on demand and new entries are 0, which stands for no saved width.
    if (m_savedWidths.size() < m_model->columnCount())
        m_savedWidths.resize(m_model->columnCount());
    if (show) {
        setColumnHidden(column, false);
        // A width of 0 is not applied, since it would leave the column shown but invisible.
        if (m_savedWidths[column] > 0)
            setColumnWidth(column, m_savedWidths[column]);
    } else {
        // The width must be read before hiding, because a hidden column reports 0.
        m_savedWidths[column] = columnWidth(column);
        setColumnHidden(column, true);
    }
}

// A negative column fits the visible columns and skips the hidden ones.
void CXTListCtrlMenu::SizeColumnToFit(int column)
{
    if (column >= 0) {
        resizeColumnToContents(column);
        return;
    }
    for (int c = 0; c < m_model->columnCount(); ++c) {
        if (!isColumnHidden(c))
            resizeColumnToContents(c);
    }
}

// Repeats the order of ShowHeaderMenu, with an empty string in place of the separator. A change to
// that menu has to be made here as well.
QStringList CXTListCtrlMenu::ColumnMenuTexts() const
{
    QStringList texts{LoadString(sid::kSizeColumnToFit), LoadString(sid::kSizeAllColumnsToFit), QString()};
    for (int c = 0; c < m_model->columnCount(); ++c)
        texts.append(m_model->headerData(c, Qt::Horizontal).toString());
    return texts;
}

void CXTListCtrlMenu::ShowHeaderMenu(const QPoint& globalPos, int column)
{
    QMenu menu(this);
    QAction* fitOne = menu.addAction(LoadString(sid::kSizeColumnToFit));
    QAction* fitAll = menu.addAction(LoadString(sid::kSizeAllColumnsToFit));
    // The column is -1 when the click falls beside the last header section, and then there is no
    // single column to fit.
    fitOne->setEnabled(column >= 0);
    menu.addSeparator();
    for (int c = 0; c < m_model->columnCount(); ++c) {
        QAction* a = menu.addAction(m_model->headerData(c, Qt::Horizontal).toString());
        a->setCheckable(true);
        a->setChecked(IsColumnVisible(c));
        // The column number also marks the item as a column toggle: the two fit actions carry no
        // data, which is how the choice is told apart below.
        a->setData(c);
    }
    QAction* chosen = menu.exec(globalPos);
    // The menu was closed without a choice.
    if (!chosen)
        return;
    if (chosen == fitOne)
        SizeColumnToFit(column);
    else if (chosen == fitAll)
        SizeColumnToFit(-1);
    else if (chosen->data().isValid())
        ShowColumn(chosen->data().toInt(), !IsColumnVisible(chosen->data().toInt()));
}

// Tooltip events are answered here in full and do not reach the base class, so a tip comes from
// the file row's tip field and not from a model role.
bool CXTListCtrlMenu::viewportEvent(QEvent* e)
{
    if (e->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(e);
        const QModelIndex index = indexAt(help->pos());
        QString tip;
        if (index.isValid() && m_model->isFileRow(index.row())
            && index.column() == BatchColumnIndex(m_model->batchType(), BatchColumn::FileName))
            tip = m_model->fileRow(index.row()).tip;
        // The tip is also empty over other columns, summary rows and blank space; hiding then
        // removes a tip left from the cell before.
        if (tip.isEmpty()) {
            QToolTip::hideText();
            e->ignore();
        } else {
            // Passing the cell's rectangle makes the tip disappear once the mouse leaves that
            // cell.
            QToolTip::showText(help->globalPos(), tip, viewport(), visualRect(index));
        }
        return true;
    }
    return QTableView::viewportEvent(e);
}

void CXTListCtrlMenu::contextMenuEvent(QContextMenuEvent* e)
{
    e->accept();
    if (e->reason() == QContextMenuEvent::Keyboard) {
        ShowRowMenu(KeyboardMenuPos());
        return;
    }
    // A right click selects the row under the mouse first, as a list does.
    const QModelIndex under = indexAt(viewport()->mapFromGlobal(e->globalPos()));
    // A row that is already selected keeps the whole selection, so the menu can be opened on
    // several rows. A click on blank space changes nothing either.
    if (under.isValid() && !selectionModel()->isRowSelected(under.row(), QModelIndex()))
        SelectRow(under.row());
    ShowRowMenu(e->globalPos());
}

void CXTListCtrlMenu::keyPressEvent(QKeyEvent* e)
{
    // Shift+F10 asks for the row menu as the Menu key does; this platform turns
    // only the Menu key into a context-menu request.
    if (e->key() == Qt::Key_F10 && e->modifiers() == Qt::ShiftModifier) {
        e->accept();
        ShowRowMenu(KeyboardMenuPos());
        return;
    }
    QTableView::keyPressEvent(e);
}

QPoint CXTListCtrlMenu::KeyboardMenuPos() const
{
    const QRect area = viewport()->rect();
    QPoint at = area.topLeft() + QPoint(4, 4);
    const QRect row = visualRect(currentIndex());
    // The point is kept inside the viewport when the row is partly scrolled out. In a viewport 100
    // pixels high, a row with left -50 and bottom 120 gives x 4 and y 99. A current row wholly out
    // of sight leaves the corner position.
    if (currentIndex().isValid() && area.intersects(row))
        at = QPoint(std::max(row.left(), area.left()) + 4, std::min(row.bottom(), area.bottom()));
    return viewport()->mapToGlobal(at);
}

void CXTListCtrlMenu::ShowRowMenu(const QPoint& globalPos)
{
    QMenu menu(this);
    // The id is captured by value, as the lambda's parameter is gone when the action fires. The
    // text after a tab in the labels is just displayed as a shortcut; no key is bound here.
    const auto add = [&](const QString& text, unsigned id, bool enabled = true) {
        QAction* a = menu.addAction(text);
        a->setEnabled(enabled);
        connect(a, &QAction::triggered, this, [this, id] { emit commandRequested(id); });
    };
    // This counts summary rows as well as files.
    const bool rows = m_model->rowCount() > 0;
    add(QStringLiteral("Play / Pa&use\tCtrl+U"), IDB_PLAY_PAUSE, rows);
    add(QStringLiteral("&Stop\tCtrl+T"), IDB_STOP, IsRowMenuStopEnabled());
    menu.addSeparator();
    add(QStringLiteral("Add Files...\tCtrl+F"), IDB_ADD_FILES);
    add(QStringLiteral("Add Folder...\tCtrl+D"), IDB_ADD_FOLDER);
    add(QStringLiteral("Add Folders...\tCtrl+Q"), IDB_ADD_FOLDERS);
    add(QStringLiteral("Add Playlists...\tCtrl+M"), IDB_ADD_PLAYLISTS);
    menu.addSeparator();
    add(QStringLiteral("Check All\tCtrl+A"), IDB_CHECK_ALL);
    add(QStringLiteral("Uncheck All\tCtrl+B"), IDB_UNCHECK_ALL);
    menu.addSeparator();
    add(QStringLiteral("Remove\tDel"), IDB_REMOVE);
    add(QStringLiteral("Remove All\tCtrl+Del"), IDB_REMOVE_ALL);
    menu.exec(globalPos);
}

// ---- drop hint -------------------------------------------------------------------

void CXTListCtrlMenu::SetDropHint(const QString& text, const QFont& font, const QColor& colour)
{
    m_strDropHint = text;
    m_dropHintFont = font;
    m_dropHintColour = colour;
    viewport()->update();
}

// Decides both where the hint goes and whether there is one: paintEvent and scrollContentsBy take
// an empty rectangle as no hint.
QRect CXTListCtrlMenu::DropHintRect() const
{
    if (m_strDropHint.isEmpty() || m_model->rowCount() > 0)
        return {};
    // Across the visible viewport, whatever the columns under it.
    const QRect area = viewport()->rect().adjusted(10, 10, -10, -10);
    if (area.width() <= 0 || area.height() <= 0)
        return {};
    const QFontMetrics fm(m_dropHintFont);
    // Wrapped text can come out larger than the area it was given, so the result is cut back to
    // it.
    return fm.boundingRect(area, int(Qt::AlignCenter | Qt::TextWordWrap), m_strDropHint) & area;
}

void CXTListCtrlMenu::paintEvent(QPaintEvent* e)
{
    // The table is painted first so that the hint lies on top of the grid, and the painter below
    // is opened on the viewport, the surface the table draws on.
    QTableView::paintEvent(e);
    const QRect rect = DropHintRect();
    if (rect.isEmpty())
        return;
    QPainter painter(viewport());
    painter.setFont(m_dropHintFont);
    painter.setPen(m_dropHintColour);
    painter.drawText(rect, int(Qt::AlignCenter | Qt::TextWordWrap), m_strDropHint);
}

void CXTListCtrlMenu::scrollContentsBy(int dx, int dy)
{
    QTableView::scrollContentsBy(dx, dy);
    // The hint stays in place while the empty columns scroll under it.
    if (!DropHintRect().isEmpty())
        viewport()->update();
}

// ---- tag editor and the row menu's Stop ------------------------------------------

void CXTListCtrlMenu::SetNotifyWnd(WindowBase* window)
{
    // Held through a QPointer, which turns null if the window is destroyed first.
    m_notifyWnd = window;
}

void CXTListCtrlMenu::SetPreview(CBatchPreview* preview)
{
    m_preview = preview;
}

void CXTListCtrlMenu::OnTagEditor()
{
    // A summary row names no file.
    const int row = FirstSelectedRow();
    // With nothing selected the row is -1, which takes the same path as a summary row.
    if (!m_model->isFileRow(row)) {
        ShowMessageBox(LoadString(sid::kNoFileSelected), QString(), MB_OK | MB_ICONINFORMATION, this);
        return;
    }
    PostAppMessage(m_notifyWnd, WM_BATCHWND_OPEN_TAG_EDITOR, WPARAM(row));
}

// Both player flags are cleared before StopPreview is called. OnTagEditor merely posts its
// request, so m_bPlayerEnabled is 1 again by the time the window handles it, and also when no file
// was selected.
void CXTListCtrlMenu::OnOpenTagEditorMessage()
{
    // The editor may rewrite the file the player holds.
    if (m_preview) {
        m_preview->m_bPlayerEnabled = 0;
        m_preview->m_bStarted = 0;
        m_preview->StopPreview();
    }
    OnTagEditor();
    // OnTagEditor may show a message box in between, so the pointer is tested again.
    if (m_preview)
        m_preview->m_bPlayerEnabled = 1;
}

bool CXTListCtrlMenu::IsRowMenuStopEnabled() const
{
    const QString selected = m_model->rowPath(FirstSelectedRow());
    if (selected.isEmpty() || !m_preview || !m_preview->IsStopEnabled())
        return false;
    const QString playing = m_preview->m_strLastPlayedFile;
    // An empty last-played path does not block Stop; otherwise it must equal the selected path
    // exactly, including case.
    return playing.isEmpty() || playing == selected;
}
