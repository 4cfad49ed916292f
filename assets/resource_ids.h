#ifndef QUORVEX_RESOURCE_IDS_H
#define QUORVEX_RESOURCE_IDS_H
/* Resource ids of quorvex.rc, shared by the resource script and the code
   (MAKEINTRESOURCE). Plain #defines only: windres reads this file too. */

/* ICON: the 32 x 32, 256-colour program icon. Id 1, the lowest, is the one
   Explorer shows for the executable. */
#define IDI_QUORVEX 1

/* RCDATA: the banner, a 462 x 67 colour JPEG, drawn stretched to 480 x 64. */
#define IDR_BANNER 100

/* BITMAP, 64 x 16, 24-bit: ImageList1's four 16 x 16 images side by side
   (0 waiting, 1 encrypted, 2 unused, 3 being encrypted), black where
   transparent; with IDB_LISTMASK, 1-bit, 1 = transparent, ready for
   ImageList_Add(list, images, mask). */
#define IDB_LISTIMAGES 110
#define IDB_LISTMASK 111

/* BITMAP glyphs; the bottom-left pixel's colour is the transparent one.
   OPERATE: 64 x 32, two 32 x 32 images (the second for the disabled look).
   OPTIONS: 48 x 48 and HELP: 32 x 32, 256 colours. FOLDER: 16 x 16, for the
   two browse buttons. */
#define IDB_GLYPH_OPERATE 120
#define IDB_GLYPH_OPTIONS 121
#define IDB_GLYPH_HELP 122
#define IDB_GLYPH_FOLDER 123

#endif
