// Splitting of CLString into lists and arrays of pieces.
#include "CLArray.h"
#include "CLList.h"
#include "CLString.h"

namespace
{

// Hands `pieces` over to `array`: resized to them first when asked; surplus slots are emptied,
// surplus pieces deleted. Answers the number stored.
int FillArray(CLArray<CLString>& array, CLList<CLString>& pieces, bool resize)
{
    if (resize)
    {
        array.SetSize(static_cast<unsigned long long>(pieces.Count()));
    }
    int stored = 0;
    // The bound is the size the array really has, whatever was asked for. Three pieces for two
    // slots store 2 and leave one to be deleted; two pieces for four slots store 2 and empty the
    // last two.
    for (unsigned long long slot = 0; slot < array.Size(); ++slot)
    {
        if (stored < pieces.Count())
        {
            array.Set(slot, pieces.Get(stored++));
        }
        else
        {
            array.Set(slot, nullptr);
        }
    }
    // The list now holds only pieces that did not fit; the stored ones belong to the array.
    for (int i = 0; i < stored; ++i)
    {
        // Until this loop ends, both containers refer to the stored pieces. They must leave the
        // list before Clear(), which deletes what remains. Index 0 serves each time because the
        // rest move down.
        pieces.RemoveAt(0);
    }
    pieces.Clear();
    return stored;
}

} // namespace

void CLString::AddPiece(CLList<CLString>& pieces, const wchar_t* start, unsigned long count) const
{
    auto* piece = new CLString(start, count);
    if (piece == nullptr)
    {
        return;
    }
    // The constructor used above makes code points, so the form has to be carried over by hand.
    piece->m_utf8Bytes = m_utf8Bytes;
    if (!pieces.Add(piece))
    {
        // A piece the list did not take still belongs to this method.
        delete piece;
    }
}

template <class Sink> int CLString::SplitInto(wchar_t separator, Sink sink) const
{
    if (m_length == 0)
    {
        return 0;
    }
    int count = 0;
    unsigned long start = 0;
    // Runs one step past the last unit, so the end of the text closes the last piece like a
    // separator; the length is tested first. "a,,b" gives the ranges (0, 1), (2, 0) and (3, 1) as
    // start and count, and "a," ends with an empty piece. A sink that answers false stops the
    // cutting, and its piece is not counted.
    for (unsigned long i = 0; i <= m_length; ++i)
    {
        if (i == m_length || m_text[i] == separator)
        {
            if (!sink(m_text + start, i - start))
            {
                break;
            }
            ++count;
            start = i + 1;
        }
    }
    return count;
}

int CLString::Split(CLList<CLString>& list, wchar_t separator) const
{
    SplitInto(separator,
              [this, &list](const wchar_t* start, unsigned long count)
              {
                  AddPiece(list, start, count);
                  return true;
              });
    return list.Count();
}

int CLString::Split(CLString* array, int count, wchar_t separator) const
{
    int assigned = 0;
    SplitInto(separator,
              [&](const wchar_t* start, unsigned long length)
              {
                  // Tested before the slot is touched, so a count of 0 or less writes nothing.
                  // Slots beyond the last piece keep their old text.
                  if (assigned >= count)
                  {
                      return false;
                  }
                  CLString& target = array[assigned++];
                  target.Empty();
                  // InsertUnits takes no form, so the target gets this string's form here. The
                  // source must not be one of the array's elements, since emptying it would change
                  // the text being cut.
                  target.m_utf8Bytes = m_utf8Bytes;
                  target.InsertUnits(0, start, length);
                  return true;
              });
    return assigned;
}

int CLString::Split(CLArray<CLString>& array, wchar_t separator, bool resize) const
{
    CLList<CLString> pieces;
    Split(pieces, separator);
    return FillArray(array, pieces, resize);
}

int CLString::Split(CLArray<CLString>& array, const wchar_t* separator, bool resize) const
{
    CLList<CLString> pieces;
    const unsigned long separatorLength = separator != nullptr ? CharLength(separator) : 0;
    unsigned long from = 0;
    // A null or empty separator makes no cut and the whole text becomes one piece. Otherwise each
    // match moves `from` forward by at least one unit, so the search ends. "a--b--" cut at "--"
    // gives "a", "b" and an empty piece.
    if (separatorLength > 0)
    {
        for (int at = IndexOf(separator, from); at >= 0; at = IndexOf(separator, from))
        {
            AddPiece(pieces, m_text + from, static_cast<unsigned long>(at) - from);
            from = static_cast<unsigned long>(at) + separatorLength;
        }
    }
    // Added without a condition, so here an empty string gives one empty piece, whereas the
    // single-unit forms give none.
    AddPiece(pieces, m_text + from, m_length - from);
    return FillArray(array, pieces, resize);
}
