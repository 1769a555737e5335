#include "merge/pdf_merge_output.h"

#include "merge/error_log.h"
#include "merge/merge_engine.h"
#include "pdf/pdf_book.h"

namespace {

class PdfMergeOutput final : public MergeOutput
{
  public:
    bool open(const std::wstring& path)
    {
        if (!m_book.open(path))
            return false;
        // Sources the book cannot read are logged as the TIFF merge logs them.
        m_book.set_log(error_log_add);
        return true;
    }

    // The book names an outline entry after each source file itself.
    int add_file(const std::wstring& path) override
    {
        return m_book.add_file(path, merge_page_chosen);
    }
    int write_error() const override { return m_book.write_error(); }
    bool holds_no_page() const override { return m_book.page_count() == 0; }
    int finish(platform::PendingFile& file) override { return m_book.finish(file); }
    void discard() override { m_book.discard(); }

  private:
    PdfBook m_book;
};

} // namespace

std::unique_ptr<MergeOutput> open_pdf_merge_output(const std::wstring& path,
                                                   uint64_t /*estimated_bytes*/)
{
    auto output = std::make_unique<PdfMergeOutput>();
    if (!output->open(path))
        return nullptr;
    return output;
}
