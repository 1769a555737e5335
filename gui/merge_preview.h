#pragma once
// The sources of a merge in the order the merge takes them: number, name, kind, pages, size
// and a picture of the first page. What a file holds is read on a worker thread for the rows
// in view only, and pictures are kept for those rows only, so a folder of thousands of files
// opens at once and holds a screenful of pictures.
#include <QAbstractTableModel>
#include <QDialog>
#include <QImage>
#include <QString>
#include <QThreadPool>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

class QTableView;

class CSourceListModel : public QAbstractTableModel
{
    Q_OBJECT

  public:
    enum Column { Number, Name, Kind, Pages, Size, ColumnCount };
    static constexpr int picture_side = 64;

    explicit CSourceListModel(QObject* parent = nullptr);
    ~CSourceListModel() override;

    // A new list: everything known about the previous one dropped.
    void setSources(const QString& folder, const std::vector<std::wstring>& names);
    // Rows `first` to `last` are in view (-1, -1: none): pictures of other rows dropped, the
    // missing ones asked for.
    void setVisibleRows(int first, int last);
    int pictureCount() const { return static_cast<int>(m_pictures.size()); }
    bool hasPicture(int row) const { return m_pictures.count(row) != 0; }
    QString name(int row) const;

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

  private:
    struct Facts
    {
        QString kind;
        int pages = 0;
        qint64 size = 0;
    };
    struct Wanted;

    // A job's end: `read` false when the row had left the view before the job began.
    void deliver(quint64 generation, int row, bool read, const Facts& facts, const QImage& picture);
    void askMissing();

    QString m_folder;
    std::vector<QString> m_names;
    std::vector<std::optional<Facts>> m_facts;
    std::unordered_map<int, QImage> m_pictures;
    std::vector<bool> m_asked;
    std::vector<bool> m_no_picture;
    int m_first = -1;
    int m_last = -1;
    quint64 m_generation = 0;
    std::shared_ptr<Wanted> m_wanted;
    QThreadPool m_pool;
};

class CMergePreview : public QDialog
{
    Q_OBJECT

  public:
    explicit CMergePreview(QWidget* parent = nullptr);
    ~CMergePreview() override;

    void setSources(const QString& folder, const std::vector<std::wstring>& names);
    CSourceListModel* model() const { return m_model; }
    QTableView* view() const { return m_view; }

  protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

  private:
    void updateVisibleRows();

    CSourceListModel* m_model;
    QTableView* m_view;
};

// "12 字节", "3.4 KB", "5.6 MB", "1.2 GB".
QString fileSizeText(qint64 bytes);
