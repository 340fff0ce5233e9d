/*
 * Holds the single display view, created with its defaults on first use.
 */
#include "kavu/display/kavu_display_view.h"

namespace Kavu
{

SDisplayView& GetDisplayView()
{
    static SDisplayView view;
    return view;
}

} // namespace Kavu
