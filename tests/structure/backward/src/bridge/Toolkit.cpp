// A toolkit header the check must refuse outside the GTK front-end.
#include <gtk/gtk.h>
