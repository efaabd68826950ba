#pragma once

// The controls and the dialogs service belong to the UI library; the base
// library links no widgets and asks through small interfaces instead
// (Prompts, the progress sinks, the desk's view).
#ifdef ZORNIK_BASE_LIBRARY
#error "A header of the UI library is included in the base library"
#endif
