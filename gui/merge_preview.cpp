/*
 * Shows the sources of a merge as a table and fills in each row's kind, page count, size and
 * first-page picture lazily. The dialog turns its scroll position, size and visibility into a
 * range of rows and hands it to the model. The model queues a read for each row in that range on a
 * single-thread pool and drops pictures outside it. A generation number, shared with the jobs
 * through the mutex-guarded Wanted, makes jobs and results from an earlier list or for rows
 * scrolled away do nothing. Each job's result comes back to the model's own thread through a
 * queued call to deliver.
 */
#include "gui/merge_preview.h"

#include <QDir>
#include <QHeaderView>
#include <QMutex>
#include <QMutexLocker>
#include <QResizeEvent>
#include <QScrollBar>
#include <QTableView>
#include <QVBoxLayout>

#include "images/source_preview.h"

// The rows in view as the worker sees them, so that a job for a row scrolled away is skipped.
struct CSourceListModel::Wanted
{
    QMutex mutex;
    // Matches the model's m_generation for the current list; first and last are -1 while no row is
    // in view.
    quint64 generation = 0;
    int first = -1;
    int last = -1;

    // Checked by a job before it touches the disk, so a job from an older list or for a row now
    // out of view reads nothing.
    bool covers(quint64 job_generation, int row)
    {
        QMutexLocker lock(&mutex);
        return job_generation == generation && row >= first && row <= last;
    }
};

namespace {

QString kind_words(SourceKind kind)
{
    switch (kind) {
    case SourceKind::Tiff:
        return QStringLiteral("TIFF");
    case SourceKind::Jpeg:
        return QStringLiteral("JPEG");
    case SourceKind::Bmp:
        return QStringLiteral("BMP");
    case SourceKind::Gif:
        return QStringLiteral("GIF");
    case SourceKind::Png:
        return QStringLiteral("PNG");
    case SourceKind::Unknown:
        break;
    }
    return QStringLiteral("无法识别");
}

// An empty image results when either side is zero or the buffer holds fewer than width × height ×
// 4 bytes; a 64 × 48 picture, for example, needs 12288 bytes.
QImage to_image(const SmallRgba& picture)
{
    if (picture.width == 0 || picture.height == 0 ||
        picture.pixels.size() < static_cast<size_t>(picture.width) * picture.height * 4)
        return {};
    QImage image(static_cast<int>(picture.width), static_cast<int>(picture.height),
                 QImage::Format_RGBA8888);
    const size_t row_bytes = static_cast<size_t>(picture.width) * 4;
    // Copies each of the `height` rows of width × 4 bytes into its own scan line.
    for (uint32_t y = 0; y < picture.height; ++y)
        std::copy_n(picture.pixels.data() + y * row_bytes, row_bytes,
                    image.scanLine(static_cast<int>(y)));
    return image;
}

} // namespace

// Example: 5000000 bytes is 4882.8 after the first division, still at least 1024, so it is divided
// again to 4.77 and shown as "4.8 MB". Values past TB stay in TB because the unit stops at index
// 3.
QString fileSizeText(qint64 bytes)
{
    if (bytes < 1024)
        return QStringLiteral("%1 字节").arg(bytes);
    const char* units[] = {"KB", "MB", "GB", "TB"};
    double value = static_cast<double>(bytes) / 1024;
    int unit = 0;
    while (value >= 1024 && unit < 3) {
        value /= 1024;
        ++unit;
    }
    return QStringLiteral("%1 %2").arg(value, 0, 'f', 1).arg(QLatin1String(units[unit]));
}

CSourceListModel::CSourceListModel(QObject* parent)
    : QAbstractTableModel(parent), m_wanted(std::make_shared<Wanted>())
{
    // One file at a time: the pictures come in the order of the rows and the disk is not
    // asked for several files at once.
    m_pool.setMaxThreadCount(1);
}

CSourceListModel::~CSourceListModel()
{
    // Queued jobs are dropped and the running one is awaited, so no job outlives the model.
    m_pool.clear();
    m_pool.waitForDone();
}

void CSourceListModel::setSources(const QString& folder, const std::vector<std::wstring>& names)
{
    // Every per-row vector is resized to the new names, and the view range is none until
    // setVisibleRows is called again.
    beginResetModel();
    m_folder = folder;
    m_names.clear();
    m_names.reserve(names.size());
    for (const std::wstring& name : names)
        m_names.push_back(QString::fromStdWString(name));
    m_facts.assign(m_names.size(), std::nullopt);
    m_asked.assign(m_names.size(), false);
    m_no_picture.assign(m_names.size(), false);
    m_pictures.clear();
    m_first = m_last = -1;
    // Raising the generation makes jobs still running for the old list skip their read and makes
    // their deliveries be ignored.
    ++m_generation;
    {
        QMutexLocker lock(&m_wanted->mutex);
        m_wanted->generation = m_generation;
        m_wanted->first = m_wanted->last = -1;
    }
    m_pool.clear();
    endResetModel();
}

void CSourceListModel::setVisibleRows(int first, int last)
{
    // With count 10, (8, 20) becomes 8..9. A negative first, last below first, or an empty list
    // all mean nothing is in view.
    const int count = static_cast<int>(m_names.size());
    if (first < 0 || last < first || count == 0)
        first = last = -1;
    else
        last = std::min(last, count - 1);
    m_first = first;
    m_last = last;
    {
        // The shared range is updated before pictures are erased, so jobs that start afterwards
        // already see the new range.
        QMutexLocker lock(&m_wanted->mutex);
        m_wanted->first = first;
        m_wanted->last = last;
    }
    for (auto it = m_pictures.begin(); it != m_pictures.end();)
        if (it->first < first || it->first > last)
            it = m_pictures.erase(it);
        else
            ++it;
    askMissing();
}

void CSourceListModel::askMissing()
{
    if (m_first < 0)
        return;
    for (int row = m_first; row <= m_last; ++row) {
        // A row is skipped while its job is pending, when it has a picture, or when it was read
        // and had no picture to show.
        if (m_asked[row] || hasPicture(row) || (m_no_picture[row] && m_facts[row]))
            continue;
        // Stays set until deliver runs, so scrolling back and forth queues one job per row, not
        // one per scroll.
        m_asked[row] = true;
        const std::wstring path = QDir(m_folder).filePath(m_names[row]).toStdWString();
        const quint64 generation = m_generation;
        // The job holds its own reference to Wanted and checks it without touching the model's
        // members from the worker thread.
        std::shared_ptr<Wanted> wanted = m_wanted;
        m_pool.start([this, path, generation, row, wanted] {
            Facts facts;
            QImage picture;
            const bool read = wanted->covers(generation, row);
            if (read) {
                const SourcePreview preview = source_preview(path, picture_side);
                facts.kind = kind_words(preview.kind);
                facts.pages = preview.pages;
                facts.size = static_cast<qint64>(preview.size);
                picture = to_image(preview.picture);
            }
            // The model outlives its jobs (its destructor waits for them); a call still
            // queued when it goes is dropped with it.
            QMetaObject::invokeMethod(
                this, [=, this] { deliver(generation, row, read, facts, picture); },
                Qt::QueuedConnection);
        });
    }
}

void CSourceListModel::deliver(quint64 generation, int row, bool read, const Facts& facts,
                               const QImage& picture)
{
    // Runs on the model's thread. Results for an earlier list or for a row outside the list are
    // dropped.
    if (generation != m_generation || row < 0 || row >= static_cast<int>(m_names.size()))
        return;
    // Cleared whether or not the job read anything, so the row can be asked for again.
    m_asked[row] = false;
    if (read) {
        m_facts[row] = facts;
        m_no_picture[row] = picture.isNull();
        // A picture that arrives after its row left the view is not kept; the facts are still
        // recorded.
        if (!picture.isNull() && row >= m_first && row <= m_last)
            m_pictures[row] = picture;
        emit dataChanged(index(row, 0), index(row, ColumnCount - 1));
    }
    // A row that came back into view while its job was skipped.
    if (row >= m_first && row <= m_last && !hasPicture(row) && !m_no_picture[row])
        askMissing();
}

QString CSourceListModel::name(int row) const
{
    return row >= 0 && row < static_cast<int>(m_names.size()) ? m_names[row] : QString();
}

int CSourceListModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(m_names.size());
}

int CSourceListModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant CSourceListModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= static_cast<int>(m_names.size()))
        return {};
    const int row = index.row();
    const std::optional<Facts>& facts = m_facts[row];
    // The picture appears only beside the name. Number, Pages and Size are right-aligned.
    if (role == Qt::DecorationRole && index.column() == Name) {
        const auto found = m_pictures.find(row);
        return found != m_pictures.end() ? QVariant(found->second) : QVariant();
    }
    if (role == Qt::TextAlignmentRole && index.column() != Name && index.column() != Kind)
        return QVariant::fromValue(Qt::AlignRight | Qt::AlignVCenter);
    if (role != Qt::DisplayRole)
        return {};
    switch (index.column()) {
    case Number:
        return row + 1;
    case Name:
        return m_names[row];
    case Kind:
        return facts ? facts->kind : QStringLiteral("…");
    case Pages:
        // "…" means the row has not been read yet; a page count of 0 shows as an empty cell.
        return facts ? (facts->pages > 0 ? QVariant(facts->pages) : QVariant())
                     : QStringLiteral("…");
    case Size:
        return facts ? fileSizeText(facts->size) : QStringLiteral("…");
    default:
        return {};
    }
}

QVariant CSourceListModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return {};
    switch (section) {
    case Number:
        return QStringLiteral("序号");
    case Name:
        return QStringLiteral("文件名");
    case Kind:
        return QStringLiteral("类型");
    case Pages:
        return QStringLiteral("页数");
    case Size:
        return QStringLiteral("大小");
    default:
        return {};
    }
}

CMergePreview::CMergePreview(QWidget* parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("合并顺序预览"));
    m_model = new CSourceListModel(this);
    m_view = new QTableView(this);
    m_view->setObjectName(QStringLiteral("sourceList"));
    m_view->setModel(m_model);
    m_view->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_view->setIconSize(QSize(CSourceListModel::picture_side, CSourceListModel::picture_side));
    m_view->verticalHeader()->hide();
    m_view->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    // A fixed row height, large enough for the icon, keeps rowAt's mapping from pixels to rows
    // steady.
    m_view->verticalHeader()->setDefaultSectionSize(CSourceListModel::picture_side + 8);
    m_view->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    m_view->horizontalHeader()->setSectionResizeMode(CSourceListModel::Name, QHeaderView::Stretch);
    m_view->setWordWrap(false);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_view);
    resize(620, 480);
    // Both a scroll and a change of range, such as rows added or the view resized, recompute the
    // rows in view.
    connect(m_view->verticalScrollBar(), &QScrollBar::valueChanged, this,
            &CMergePreview::updateVisibleRows);
    connect(m_view->verticalScrollBar(), &QScrollBar::rangeChanged, this,
            &CMergePreview::updateVisibleRows);
}

CMergePreview::~CMergePreview()
{
    // The view goes after this part of the dialog; its scroll bar must not call back here.
    m_view->verticalScrollBar()->disconnect(this);
}

void CMergePreview::setSources(const QString& folder, const std::vector<std::wstring>& names)
{
    m_model->setSources(folder, names);
    updateVisibleRows();
}

void CMergePreview::resizeEvent(QResizeEvent* event)
{
    QDialog::resizeEvent(event);
    updateVisibleRows();
}

void CMergePreview::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    updateVisibleRows();
}

void CMergePreview::hideEvent(QHideEvent* event)
{
    QDialog::hideEvent(event);
    // Nothing in view: no pictures held while the preview is closed.
    m_model->setVisibleRows(-1, -1);
}

void CMergePreview::updateVisibleRows()
{
    if (!isVisible() || m_model->rowCount() == 0) {
        m_model->setVisibleRows(-1, -1);
        return;
    }
    // rowAt gives the row under the top and the bottom pixel of the viewport.
    const int first = m_view->rowAt(0);
    int last = m_view->rowAt(m_view->viewport()->height() - 1);
    // -1 here means the viewport reaches below the last row. With 3 rows in a tall view, last
    // becomes 2.
    if (last < 0)
        last = m_model->rowCount() - 1;
    m_model->setVisibleRows(first, last);
}
