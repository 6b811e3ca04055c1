#pragma once

// One row of cells, with the flag telling that it continues the row above (an automatic wrap).
// Lines are held by std::shared_ptr: the line list and whoever reads a line share it.

#include "terminal/CharData.h"

#include <string>
#include <vector>

namespace kolvo::term {

class GraphemeTable;

class BufferLine {
public:
    /// The line continues the one above it: the text ran past the right edge there.
    bool isWrapped = false;
    /// The cells; normally as many as the terminal has columns.
    std::vector<CharData> data;

    BufferLine() = default;
    explicit BufferLine(int cols, const CharData& fillData = CharData::Null, bool isWrapped = false);
    BufferLine(const BufferLine& from) = default;
    BufferLine& operator=(const BufferLine&) = default;

    int count() const { return static_cast<int>(data.size()); }

    /// The cell at a column; a column at or past the end addresses the last cell.
    CharData& operator[](int index) { return data[clampIndex(index)]; }
    const CharData& operator[](int index) const { return data[clampIndex(index)]; }

    int getWidth(int index) const { return (*this)[index].width; }
    /// The cell's code is not 0 or its attribute is not the default one.
    bool hasContent(int index) const;
    bool hasAnyContent() const;

    /// Inserts n fill cells at pos within the columns 0..rightMargin, pushing the cells right;
    /// cells pushed past rightMargin are lost, cells right of it are untouched.
    void insertCells(int pos, int n, int rightMargin, const CharData& fillData);
    /// Deletes n cells at pos within 0..rightMargin, pulling the rest left and filling the end.
    void deleteCells(int pos, int n, int rightMargin, const CharData& fillData);
    /// Cells start..<end become fillData; end is clipped to the line; nothing when start >= end.
    void replaceCells(int start, int end, const CharData& fillData);
    /// Cuts to cols cells, or pads with fillData.
    void resize(int cols, const CharData& fillData);
    void fill(const CharData& with);
    /// Cells atCol..<atCol + len become the value; the range lies inside the line.
    void fill(const CharData& with, int atCol, int len);
    /// Takes a copy of the other line's cells and wrapped flag.
    void copyFrom(const BufferLine& line);
    /// Cells dstCol..<dstCol + len take src's cells srcCol..<srcCol + len as they were before the
    /// copy (src may be this line, the ranges may overlap).
    void copyFrom(const BufferLine& src, int srcCol, int dstCol, int len);
    /// The index of the last cell whose code is not 0 plus that cell's width (at least 1); 0 for a
    /// blank line.
    int getTrimmedLength() const;

    /// The characters of the cells startCol..<endCol (endCol -1: to the end of the line; with
    /// trimRight the end stops after the last non-blank cell). An empty cell gives U+0000, except
    /// the filler cell that follows a wide character, which gives nothing: copying "中文" gives "中文".
    std::u32string translateToString(const GraphemeTable& graphemes, bool trimRight = false, int startCol = 0,
                                     int endCol = -1) const;
    /// The characters of all cells, as UTF-8 (for test output and logs).
    std::string debugDescription(const GraphemeTable& graphemes) const;

private:
    size_t clampIndex(int index) const;
};

} // namespace kolvo::term
