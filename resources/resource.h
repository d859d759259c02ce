// Numbers of the program's resources, shared by the resource script and the pages.
// Dialog templates are named by text ("IDD_MAINMENU_P", ...), so no IDD_ name is
// defined here: a definition would turn the template's name into a number.
#pragma once

// Menu bar (a MENU and the RCDATA that lays out its buttons), its texts and command.
#define IDR_MENUBAR 102
#define IDS_TOOLS 104
#define IDS_MAIN 40009
#define IDM_ABOUT 40003

// Pictures beside the main menu's three choices.
#define IDB_FULL_BACKUP 111
#define IDB_CUSTOM_BACKUP 114
#define IDB_SCHEDULED_BACKUP 116

// Buttons that several pages share.
#define IDC_BACK 1027
#define IDC_NEXT 1028
#define IDC_CANCEL 1029

// Main menu.
#define IDC_FULL_BACKUP 1001
#define IDC_CUSTOM_BACKUP 1020
#define IDC_SCHEDULED_BACKUP 1021
#define IDC_CUSTOM_BACKUP_TEXT 1023
#define IDC_SCHEDULED_BACKUP_TEXT 1025
#define IDC_FULL_BACKUP_PICTURE 1050
#define IDC_CUSTOM_BACKUP_PICTURE 1051
#define IDC_SCHEDULED_BACKUP_PICTURE 1052

// Option page.
#define IDC_CATEGORY_LIST 1043

// File page.
#define IDC_FILE_NAME 1009
#define IDC_LOCATION 1014
#define IDC_FILE_NAME_LABEL 1023
#define IDC_LOCATION_LABEL 1025

// Summary page.
#define IDC_NOTICE_PATH 1075
#define IDC_ESTIMATE_LABEL 1023
#define IDC_ESTIMATE 1024
#define IDC_FREE_SPACE_LABEL 1076
#define IDC_FREE_SPACE 1078

// About box.
#define IDC_ABOUT_TITLE 1054
#define IDC_ABOUT_BUILD 1073
#define IDC_ABOUT_TEXT 1079

// Backup progress dialog.
#define IDC_BACKUP_PROGRESS 1017
#define IDC_BACKUP_CANCEL 1018
#define IDC_BACKUP_TARGET 1075
#define IDC_BACKUP_STATUS 1101
#define IDC_BACKUP_PERCENT 1102
#define IDC_BACKUP_HEADING 1105

// Restore progress dialog.
#define IDC_RESTORE_PROGRESS 1016
#define IDC_RESTORE_PERCENT 1103
#define IDC_RESTORE_STATUS 1104

// Schedule page.
#define IDC_SCHEDULE_ENABLE 1057
#define IDC_SCHEDULE_TIME 1059
#define IDC_SCHEDULE_RESET 1060
#define IDC_SCHEDULE_OFF 1061
#define IDC_SCHEDULE_SUN 1064
#define IDC_SCHEDULE_MON 1086
#define IDC_SCHEDULE_TUES 1087
#define IDC_SCHEDULE_WED 1088
#define IDC_SCHEDULE_THURS 1089
#define IDC_SCHEDULE_FRI 1091
#define IDC_SCHEDULE_SAT 1092

// Schedule folder page.
#define IDC_SCHEDULE_FOLDER 1065
#define IDC_SCHEDULE_FOLDER_INTRO 1072
#define IDC_SCHEDULE_FOLDER_LABEL 1073

// Schedule summary page.
#define IDC_SCHEDULE_FOLDER_SHOWN 1075
#define IDC_SCHEDULE_FOLDER_CAPTION 1079
#define IDC_SCHEDULE_FINISH 1084
#define IDC_SCHEDULE_TIME_SHOWN 1085
#define IDC_SCHEDULE_DAYS_SHOWN 1097

// Texts without a number of their own.
#define IDC_STATIC (-1)
