// The modem models and their initialisation strings, in list order.
// Generated once from the product's model list; edit the rows here.
#include "setup/modem_models.h"

namespace tarvix {

namespace {
// The initialisation strings, addressed by a 1-based row number: row r is kRows[r - 1], and the
// "// row n" remarks give the number that ModemModel::row and InitStringRowAt use. The second
// field is the flow control that the string sets up. It is 1 (kFlowRtsCts) for every row except
// rows 7, 9, 23 and 24, which are 2 (kFlowXonXoff). A doubled backslash in the source, as in
// "\\Q3", is a single backslash in the text sent to the modem.
constexpr InitStringRow kRows[kInitStringRowCount] = {
    {"AT&F&C1&D2%E0S10=255&K3S7=60", 1},  // row 1
    {"AT&F&C1&D2+VCID=1;%E0S10=255&K3S7=60", 1},  // row 2
    {"AT&F&C1&D2S40.2=1S7=60", 1},  // row 3
    {"AT&F1X4S7=60", 1},  // row 4
    {"AT&F&C1&D2S7=60", 1},  // row 5
    {"AT&F&C1&D2&K3S7=60", 1},  // row 6
    {"AT&F&C1&D2&K4S7=60", 2},  // row 7
    {"AT&F&C1&D2\\Q3S7=60", 1},  // row 8
    {"AT&F&C1&D2\\Q1S7=60", 2},  // row 9
    {"AT&F&C1&D2+C61S7=60", 1},  // row 10
    {"AT&K3+FDCC=,3,0,2,0", 1},  // row 11
    {"AT&K5S7=60+FDCC=,3,0,2,0", 1},  // row 12
    {"AT&F&C1&D2&K3S95=44", 1},  // row 13
    {"AT&FE1V1L3X4&C1&D2S0=0S7=60S95=44", 1},  // row 14
    {"AT&F&H1&R2&I2S7=60", 1},  // row 15
    {"AT&F&C1&D2\\J0\\Q3W0S7=60", 1},  // row 16
    {"AT&FS63=7&C1&D2", 1},  // row 17
    {"AT&F\\J0\\Q3W0", 1},  // row 18
    {"AT&FS63=7", 1},  // row 19
    {"AT&F*F2*S0&C1&D2S7=60", 1},  // row 20
    {"AT&FS63=7S7=60", 1},  // row 21
    {"AT&F*LG1S7=60", 1},  // row 22
    {"AT&F2X4S7=60", 2},  // row 23
    {"AT&F&C1&D2&H2&I2X4S7=60S36=0", 2},  // row 24
    {"AT&F&C1&D2+FDCC=,3S7=60", 1},  // row 25
    {"AT&F&C1&D2&K6", 1},  // row 26
    {"AT&F0&C1&D0S7=60", 1},  // row 27
    {"AT&F0%H1&C1&D2S7=60", 1},  // row 28
    {"AT&F&C1&D2W2", 1},  // row 29
    {"AT&F&C1&D2&K3S95=44S7=60", 1},  // row 30
    {"AT&F\\Q3+FDCC=,3S7=60", 1},  // row 31
    {"AT&F\\Q3S7=60", 1},  // row 32
    {"AT&F0S7=60", 1},  // row 33
    {"AT&FW1&C1&D2&R0%E1\\A3\\L2S7=60", 1},  // row 34
    {"AT&FX4&C1&D2\\J0\\N3\\Q3\\V1\\X1S7=60", 1},  // row 35
    {"AT&FE1V1Q0L2&C1&D2&K3S38=0S95=0", 1},  // row 36
    {"AT&F&C1&D2S7=60B0+C61&P1", 1},  // row 37
    {"AT&F+C61B0&C1&D2%P1%D0%L2", 1},  // row 38
    {"AT&F\\J0\\Q3W0S7=60", 1},  // row 39
    {"AT&F&C1&D2\\J0\\Q3S7=60", 1},  // row 40
    {"AT&F2\\N6\\Q3\\J\\V1%C1", 1},  // row 41
    {"AT&F&C1&D2$E1$F4$S1", 1},  // row 42
    {"AT&F&C1&D2", 1},  // row 43
    {"AT&F&C1&D2&E4S7=60", 1},  // row 44
    {"AT&F&C1&D2S7=60\\J0\\Q3W0S7=60", 1},  // row 45
    {"AT+FDCC=,3,0,2,0", 1},  // row 46
    {"AT\\J0\\Q3W2S7=60", 1},  // row 47
    {"AT&F&C1&D2+FDCC,,,,,1", 1},  // row 48
    {"AT+FDCC=,,,,,1", 1},  // row 49
    {"AT&F+C61B0&C1&D2&P1S7=60", 1},  // row 50
    {"AT&C61&P1X4", 1},  // row 51
    {"AT&F&C1&D2S7=60\\J0\\Q3W0", 1},  // row 52
    {"AT&F&C1&D2\\Q3\\J0S7=60", 1},  // row 53
    {"AT&F&C1&D2&H1&R2X4S7=60S36=0", 1},  // row 54
    {"AT&F&C1&D2&H1X4S7=60", 1},  // row 55
    {"AT&F&C1&D2&H1&I2&R2X4S7=60S36=0", 1},  // row 56
    {"AT&F&K3S7=60", 1},  // row 57
    {"AT&F&C1W1S95=44", 1},  // row 58
    {"AT&C1&D2&K3S7=60", 1},  // row 59
    {"AT&F&C1&D2&H3S7=60", 1},  // row 60
};

// The model list, addressed by a 0-based index as the trailing remarks show. Each entry names the
// kRows row (1..60) that its string comes from, and many models share a row; row 5 is shared most.
// The settings store this index, and ChooseModelFromProbe returns 2, 3, 4, 5, 7 or 178. Inserting,
// removing or reordering an entry therefore shifts every later index and changes which model those
// numbers mean. A name can appear twice with different rows, as at indices 30 and 32 (rows 5 and
// 6), so lookups go by index, not by name.
constexpr ModemModel kModels[kModemModelCount] = {
    {"Quenlow USB Fax Modem A2", 1},  // 0
    {"Quenlow USB Fax Modem A1", 2},  // 1
    {"ZyXEL Omni 56K COM/USB Plus, class 1,2,2.0", 3},  // 2
    {"USRobotics and Gateway, Choice 1", 4},  // 3
    {"Generic Universal default Rts/Cts flow control", 5},  // 4
    {"Generic Universal &K3 for Rts/Cts flow control", 6},  // 5
    {"Generic Universal &K4 for Xon/Xoff flow control", 7},  // 6
    {"Generic Universal \\Q3 for Rts/Cts flow control", 8},  // 7
    {"Generic Universal \\Q1 for Xon/Xoff flow control", 9},  // 8
    {"Altima class 1", 6},  // 9
    {"AmberLogic class 2", 5},  // 10
    {"AMT Star, International Industries", 5},  // 11
    {"Anchor Automation Patriot class 2", 5},  // 12
    {"Angia Communications class 1,2", 5},  // 13
    {"Angia Communications Pocket class 2", 7},  // 14
    {"Apex Data class 1", 5},  // 15
    {"ArchTech SmartLink 9624 class 2", 5},  // 16
    {"ARN Informatique class 1,2", 5},  // 17
    {"Ascom Hasler AM2496F class 2", 5},  // 18
    {"Askey Computer Dynalink class 1,2", 5},  // 19
    {"AST Research 96/24 class 1,2", 5},  // 20
    {"AT&T Paradyne class 1,2 running class 1", 8},  // 21
    {"AT&T Paradyne class 1,2 running class 2", 9},  // 22
    {"AT&T PCMCIA Paradyne class 1", 8},  // 23
    {"Atech class 1", 5},  // 24
    {"Avtek Data class 1", 10},  // 25
    {"Avtek Data class 2", 11},  // 26
    {"Avtek Data MegaPlus class 2", 12},  // 27
    {"Banksia Information Technology class 2", 5},  // 28
    {"Best Data Products 9624F/FX9624 class 2", 5},  // 29
    {"Best Data Products SmartOne class 1", 5},  // 30
    {"Best Data Products FX9624 class 2", 5},  // 31
    {"Best Data Products SmartOne class 1", 6},  // 32
    {"Best Data Products Traveller 96/24 class 1", 5},  // 33
    {"Boca FM9624 FM96EX M0024E class 1", 5},  // 34
    {"Boca M1440,PM1440,MV24KE class 1", 6},  // 35
    {"Boca BocaFax class 2", 13},  // 36
    {"Boca FDV24E 9624 class 1", 8},  // 37
    {"Boca MV24KE class 2", 7},  // 38
    {"Boca PCMCIA class 1", 8},  // 39
    {"CALPAK MX-9696,MXE-9696 class 2", 5},  // 40
    {"CALPAK MX-9696B,MXE-9696B class 2", 14},  // 41
    {"Cardinal class 1,2", 5},  // 42
    {"Cirrus Logic CL-MD9624AT/EC class 1", 5},  // 43
    {"Comma class 1,2", 5},  // 44
    {"Compaq Computer class 1", 5},  // 45
    {"Complete PC Complete Modem Plus class 1", 5},  // 46
    {"Complete PC Fax/Portable Plus class 2", 5},  // 47
    {"Complete PC GOLD class 1", 6},  // 48
    {"Complete PC Turbo Modem Plus class 2", 7},  // 49
    {"CompuAdd Express Notebook class 1", 5},  // 50
    {"Comstar Highspeed Modem class 1", 15},  // 51
    {"Dallas Fax 2496 Internal class 2", 5},  // 52
    {"Dallas Fax 9696P class 1", 16},  // 53
    {"Dallas Fax 9696i Internal class 1,2", 5},  // 54
    {"Dataflex class 1,2", 5},  // 55
    {"DATARACE Action PC class 1", 17},  // 56
    {"DATARACE RediCARD class 1", 5},  // 57
    {"DATARACE RediModem class 1", 6},  // 58
    {"DATARACE RediModem AP 1496 class 1", 5},  // 59
    {"DATARACE RediModem AP 9696 class 1", 5},  // 60
    {"DATARACE RediModem CML/CMC 9696 class 1", 5},  // 61
    {"DATARACE RediModem CML/CMC 1496 class 1", 5},  // 62
    {"DATARACE RediModem HC 1496 class 1", 5},  // 63
    {"DATARACE RediModem HC 9696 class 1", 5},  // 64
    {"DATARACE RediModem TP 1496 class 1", 5},  // 65
    {"DATARACE RediModem TP 9696 class 1", 5},  // 66
    {"DATARACE RediModem TSE 1496 class 1", 5},  // 67
    {"DATARACE RediModem TSE9696 class 1", 5},  // 68
    {"Datatronics Discovery 2496AF class 2", 5},  // 69
    {"Dell Notebook (320,325 series) class 1", 18},  // 70
    {"Dell Laptop/Notebook (316,320,325) class 1", 19},  // 71
    {"Digicom Connection 96+ class 1", 5},  // 72
    {"Digicom EaglePlus class 1", 20},  // 73
    {"Digicom Model 9624PC+ class 2", 5},  // 74
    {"Digicom Scout class 1", 5},  // 75
    {"Digicom ScoutPlus class 1", 20},  // 76
    {"Digital Equipment DEC Laptop class 1", 21},  // 77
    {"Digitan Systems DS92 class 2", 5},  // 78
    {"Dynalink Pocket class 2", 5},  // 79
    {"Easytel Oy Easytel class 2", 5},  // 80
    {"Etech Research class 2", 5},  // 81
    {"Everex EverFax class 2", 5},  // 82
    {"Exar class 2", 5},  // 83
    {"Falcon class 1,2", 5},  // 84
    {"Fax-It class 2", 5},  // 85
    {"Frecom FAX 496 class 2", 5},  // 86
    {"Frecom Winfast 1445-FXD1 class 2", 22},  // 87
    {"Fremont Frecom class 2", 5},  // 88
    {"Gateway 2000 Telepath, Rts/Cts flow control", 4},  // 89
    {"Gateway 2000 Telepath, Xon/Xoff flow control", 23},  // 90
    {"Gateway 2000 Nomad Laptop class 1", 24},  // 91
    {"GRiD 2496 class 1", 19},  // 92
    {"GRiD 9600 class 1", 18},  // 93
    {"GVC 9600 BPS G3 class 1", 5},  // 94
    {"GVC 9648 class 1", 5},  // 95
    {"GVC FM 144/144V class 2", 25},  // 96
    {"GVC FM 9648/24 class 1,2 running class 1", 5},  // 97
    {"GVC FM 9696/24 class 1,2 running class 2", 5},  // 98
    {"GVC FM 9696H class 2", 5},  // 99
    {"GVC FMM 9648/24 class 1,2 running class 1", 5},  // 100
    {"GVC FMM 9696/24 class 1,2 running class 2", 5},  // 101
    {"GVC SM class 2", 5},  // 102
    {"Handy 9672CC class 1,2", 26},  // 103
    {"Hayes 5114AM class 1", 5},  // 104
    {"Hayes Accura class 1", 6},  // 105
    {"Hayes Optima 14.4 class 1", 6},  // 106
    {"Hayes Optima 28.8+ class 1", 6},  // 107
    {"Hewlett-Packard OmniBook class 2", 27},  // 108
    {"Hewlett-Packard OmniBook Acoustic class 2", 28},  // 109
    {"Hidem 14400FAX class 2", 5},  // 110
    {"Hidem 14400P/FAX class 2", 29},  // 111
    {"Hidem 14400i/FAX class 2", 5},  // 112
    {"Hidem 2442FAX class 2", 5},  // 113
    {"Hidem 2442P/FAX class 2", 5},  // 114
    {"Hidem 2442i/FAX class 2", 5},  // 115
    {"Husky FC9624 FaxModem 96 class 2", 5},  // 116
    {"IBM L40SX laptop class 1", 5},  // 117
    {"Identity class 2", 5},  // 118
    {"Image Comm Twincomm 144/DF class 1,2", 30},  // 119
    {"Image Comm Twincomm 2496 class 2", 5},  // 120
    {"INCOMM Vision PC class 2", 5},  // 121
    {"Infinity class 2", 5},  // 122
    {"Intel 144/144 class 2", 31},  // 123
    {"Intel 24/96 class 1", 5},  // 124
    {"Intel 24/96v class 2", 32},  // 125
    {"Intel 96/96 class 2", 9},  // 126
    {"Intel PCMCIA 24/96 class 1", 33},  // 127
    {"Intel PCMCIA 96/96,14.4/14.4 class 1", 34},  // 128
    {"Intel PCMCIA 96/96,14.4/14.4 class 2", 35},  // 129
    {"Intel PCMCIA FAX 9600 class 1", 8},  // 130
    {"Intel PCMCIA International class 2", 36},  // 131
    {"Intel SatisFAXtion Modem/100,400e class 1", 6},  // 132
    {"Intel SatisFAXtion Modem/300 class 1", 5},  // 133
    {"InterLink FaxModem class 2", 9},  // 134
    {"InterLink NovaCom,OmniCom,Voidax class 1,2", 5},  // 135
    {"Kortex KxPro 2400 class 2", 5},  // 136
    {"Kortex KxTel class 1,2", 7},  // 137
    {"LASAT CLM144 class 1,2", 7},  // 138
    {"LASAT CLM24L,DNM24L class 1", 5},  // 139
    {"LASAT CREDIT class 2", 30},  // 140
    {"LASAT ILM24L,INM24L,ONM24L class 1", 5},  // 141
    {"LASAT PCM144 class 1,2 running class 1", 6},  // 142
    {"LASAT PCM144 class 1,2 running class 2", 30},  // 143
    {"LASAT PCM24L,TNM24L class 1", 5},  // 144
    {"LASAT unique 24/96,144 class 2", 30},  // 145
    {"LCE 126 class 1", 6},  // 146
    {"Lectron Pragmatic 14400 MNP51 class 1", 6},  // 147
    {"Lightning LightCom144F class 1,2", 5},  // 148
    {"Logicode 9600,9624 class 1,2", 5},  // 149
    {"Logicode XEBA class 1,2 running class 1", 6},  // 150
    {"Logicode XEBA class 1,2 running class 2", 13},  // 151
    {"Logicode XEBA 9624 class 1,2 running class 1", 6},  // 152
    {"Logicode XEBA 9624 class 1,2 running class 2", 13},  // 153
    {"Logicode XEBA 9624LX,XV class 1,2", 5},  // 154
    {"Logidata DSM1414XP Pocket Modem class 1", 5},  // 155
    {"Macronix MaxFax,MaxLite class 1,2", 5},  // 156
    {"Maestro 144FM,96FM,9600XR,9642XR class 2", 5},  // 157
    {"Maestro (Maestro) RC224FM class 1", 37},  // 158
    {"Maestro RC224FM class 1", 38},  // 159
    {"Megahertz for Compaq Notebooks class 2", 5},  // 160
    {"Megahertz C596FM class 1", 39},  // 161
    {"Megahertz P2144 class 1", 40},  // 162
    {"Megahertz P224FMV Pocket modem class 2", 5},  // 163
    {"Megahertz P296FMV class 1", 39},  // 164
    {"Megahertz T324FM Toshiba notebook class 2", 5},  // 165
    {"Megahertz T396FM class 1", 39},  // 166
    {"Megahertz XJACK class 1", 6},  // 167
    {"Megahertz Z3144 class 1", 40},  // 168
    {"Micro Direct Apache 1414-A class 2", 5},  // 169
    {"Micro Direct Apache 1414-G class 2", 41},  // 170
    {"Micro Direct Apache 1414MX,P1414MX class 2", 42},  // 171
    {"Micro Direct Apache 1414i-A class 2", 43},  // 172
    {"Micro Direct Apache 1414i-G class 2", 41},  // 173
    {"Micro Direct Apache 9624i class 1,2", 5},  // 174
    {"Micro Electronic Technologies class 2", 5},  // 175
    {"Micro-Q 2400F class 1", 5},  // 176
    {"Microcom DeskPorte,MicroPorte class 1", 8},  // 177
    {"MultiTech II, MultiModem, class 2", 44},  // 178
    {"MultiTech MT932EAF/FC, class 2", 44},  // 179
    {"MultiTech MT1432BA/BR/MU, class 2", 44},  // 180
    {"NCR Safari class 1", 45},  // 181
    {"NetComm SM7200(M4F) class 2", 5},  // 182
    {"NetComm AM1500,IN1500,PM1500 class 1", 5},  // 183
    {"NetComm SM7700(M7F) class 2", 46},  // 184
    {"New Media PCMCIA class 1", 6},  // 185
    {"New Media PCMCIA 24/96 class 1", 6},  // 186
    {"Nuvotel 9624IFX,96424PFX class 1", 5},  // 187
    {"Omron Impala class 1", 5},  // 188
    {"Option International Compaq class 2", 5},  // 189
    {"Option International Rosita class 1,2", 5},  // 190
    {"Option International Toshiba class 2", 5},  // 191
    {"Option International Zenith class 2", 5},  // 192
    {"Orbit Voice Modem class 1", 6},  // 193
    {"OSMOS COMPLUS FM 9624,FM 9642 class 1,2", 5},  // 194
    {"OZ-E-Mail FM3i class 2", 9},  // 195
    {"OZ-E-Mail V32FX,V32Fi class 1,2", 5},  // 196
    {"Pace Micro Microlin fx Pocket class 1", 6},  // 197
    {"Pace Micro Microlin fx  class 2", 5},  // 198
    {"Panacea class 2", 7},  // 199
    {"PC Logic class 1,2", 5},  // 200
    {"Perfect Data EasyModem 24F class 1", 5},  // 201
    {"Perfect Data EasyModem 24F PLUS class 1,2", 6},  // 202
    {"Piiceon 96/96 Medium Range class 1", 47},  // 203
    {"Piiceon class 1,2 running class 1", 6},  // 204
    {"Piiceon class 1,2 running class 2", 7},  // 205
    {"PNB Baby Samantha, PCMCIA class 1", 6},  // 206
    {"Pora PROLINK class 1,2", 5},  // 207
    {"Practical Peripherals pocket class 1,2(1)", 6},  // 208
    {"Practical Peripherals pocket class 1,2(2)", 7},  // 209
    {"Practical Peripherals class 1,2 running class 1", 6},  // 210
    {"Practical Peripherals class 1,2 running class 2", 7},  // 211
    {"Practical Peripherals PM 14400FXSA class 1", 5},  // 212
    {"Practical Peripherals PM 2400FX96 class 2", 5},  // 213
    {"Practical Peripherals PM 2400FX96SA class 2", 5},  // 214
    {"Practical Peripherals PM 2400FXSA class 2", 5},  // 215
    {"Prometheus 2496 BSR+ class 2", 5},  // 216
    {"PSI Integration Comstation 2 class 1", 6},  // 217
    {"PSI Integration Comstation 5 class 1", 5},  // 218
    {"PSION Advanced D-Series class 1", 5},  // 219
    {"PSION Gold Card class 2", 5},  // 220
    {"PSION PC4F class 2", 48},  // 221
    {"PSION PDM40F class 2", 49},  // 222
    {"PSION PDM4F class 2", 48},  // 223
    {"PSION PDM50F class 1", 5},  // 224
    {"PSION PDM60F class 1", 5},  // 225
    {"PSION PDM6F class 1", 5},  // 226
    {"PSION TQF2400 class 2", 48},  // 227
    {"Quantum Active class 1,2", 5},  // 228
    {"Quay Communications class 1,2", 5},  // 229
    {"Quickcomm Spirit I class 1", 5},  // 230
    {"Sevel class 2", 5},  // 231
    {"Sierra Computer S/R class 2", 5},  // 232
    {"Simple Computing SimpleModem class 1", 5},  // 233
    {"SimpleModem class 1,2", 5},  // 234
    {"SimpleModem Australia 24f class 1", 37},  // 235
    {"SimpleModem (Some 24f) class 1", 50},  // 236
    {"Solectek Pocket class 1", 5},  // 237
    {"Supra class 1,2 running class 1", 6},  // 238
    {"Supra class 1,2 running class 2", 30},  // 239
    {"Supra 144LC class 1", 6},  // 240
    {"Supra 24/96i class 1", 5},  // 241
    {"Supra Plus class 1,2", 5},  // 242
    {"Takamisawa SSX196 class 2", 5},  // 243
    {"Technology Concepts OmniLink class 1,2", 5},  // 244
    {"Telebit WorldBlazer class 2", 5},  // 245
    {"Tenari MDFAX class 1", 51},  // 246
    {"Texas Instruments Notebook class 1", 52},  // 247
    {"Texas Instruments LMS PCMCIA class 1,2", 5},  // 248
    {"TGC class 1,2", 5},  // 249
    {"Tricom Pearl, TempestSixfax class 2", 5},  // 250
    {"Tricom Tornado class 1", 53},  // 251
    {"Twinhead Notebook class 1,2", 7},  // 252
    {"UDS Motorola class 1", 8},  // 253
    {"Unique Hardware class 1,2", 5},  // 254
    {"Universal Communicat, UCom, Traveler class 2", 5},  // 255
    {"Unlimited Konnex 305 class 1", 5},  // 256
    {"USRobotics, Choice 1, Rts/Cts flow control", 4},  // 257
    {"USRobotics, Choice 2, Xon/Xoff flow control", 23},  // 258
    {"USRobotics, Choice 3", 24},  // 259
    {"USRobotics, Choice 4", 54},  // 260
    {"USRobotics, Choice 5", 55},  // 261
    {"USRobotics, Choice 6", 56},  // 262
    {"USRobotics WorldPort class 1", 57},  // 263
    {"USRobotics WorldPort class 1,2.0", 23},  // 264
    {"Ven-Tel class 2", 5},  // 265
    {"ViVa class 1,2", 13},  // 266
    {"ViVa class 2", 58},  // 267
    {"Zenith Z3144A Laptop class 1", 5},  // 268
    {"Zoltrix class 2", 8},  // 269
    {"Zoltrix class 1,2 running class 1", 6},  // 270
    {"Zoltrix class 1,2 running class 2", 7},  // 271
    {"Zoom class 1,2 running class 1", 6},  // 272
    {"Zoom class 1,2 running class 2", 7},  // 273
    {"Zoom AFC, AFX, PKT class 1", 6},  // 274
    {"Zoom FC96/24 class 2", 7},  // 275
    {"Zoom FCV, VFDI class 2", 7},  // 276
    {"Zoom FXV, VFDX class 2", 7},  // 277
    {"Zoom PKT class 1,2 running class 1", 6},  // 278
    {"Zoom PKT class 1,2 running class 2", 7},  // 279
    {"Zoom RC9624AC class 1,2 running class 1", 6},  // 280
    {"Zoom RC9624AC class 1,2 running class 2", 7},  // 281
    {"Zoom V.32, 9600 bps fax class 2", 7},  // 282
    {"Zoom V.32bis, Internal class 2", 30},  // 283
    {"Zoom V.32bis class 1,2 running class 1", 6},  // 284
    {"Zoom V.32bis class 1,2 running class 2", 7},  // 285
    {"Zoom VDFX class 1,2 running class 1", 6},  // 286
    {"Zoom VDFX class 1,2 running class 2", 7},  // 287
    {"Zoom VFDI Voice/Fax class 1,2 running class 1", 6},  // 288
    {"Zoom VFDI Voice/Fax class 1,2 running class 2", 7},  // 289
    {"Zoom VFP 14.4 class 1,2 running class 1", 6},  // 290
    {"Zoom VFP 14.4 class 1,2 running class 2", 7},  // 291
    {"Zoom VFP 24K class 1,2 running class 1", 6},  // 292
    {"Zoom VFP 24K class 1,2 running class 2", 7},  // 293
    {"Zoom VFP 28.8+ class 1,2 running class 1", 6},  // 294
    {"Zoom VFP 28.8+ class 1,2 running class 2", 7},  // 295
    {"Zoom VFPV32, VFXV32 class 2", 7},  // 296
    {"Zoom VFPV32bis, VPV32bis, VFP14.4V class 2", 7},  // 297
    {"Zoom VFX 14.4V class 1,2 running class 1", 6},  // 298
    {"Zoom VFX 14.4V class 1,2 running class 2", 7},  // 299
    {"Zoom VFX 24K class 1,2 running class 1", 6},  // 300
    {"Zoom VFX 24K class 1,2 running class 2", 7},  // 301
    {"Zoom VFX V.32 9600 (Data & Fax) class 2", 5},  // 302
    {"Zoom VFX Data/Fax class 1,2 running class 1", 6},  // 303
    {"Zoom VFX Data/Fax class 1,2 running class 2", 30},  // 304
    {"Zoom VFX V32bis, VXV32bis, VFX144 class 2", 7},  // 305
    {"Zoom Voice/Data/Fax class 1,2 running class 1", 6},  // 306
    {"Zoom Voice/Data/Fax class 1,2 running class 2", 7},  // 307
    {"Zoom Pocket Fax class 1,2 running class 1", 59},  // 308
    {"Zoom Pocket Fax class 1,2 running class 2", 7},  // 309
    {"Zypcom Z32b-PX class 1,2", 5},  // 310
    {"Zypcom Z32b-SX class 1", 6},  // 311
    {"Zypcom Z32b-SX and Z32t-SX class 1,2", 5},  // 312
    {"ZyXEL class 1,2,2.0", 5},  // 313
    {"ZyXEL 2496 class 2", 5},  // 314
    {"ZyXEL U-1496 class 2", 60},  // 315
    {"ZyXEL U-1496 PLUS class 2", 5},  // 316
    {"ZyXEL U-1496 Plus fax/voice class 2", 5},  // 317
    {"ZyXEL U-1496B class 2", 5},  // 318
    {"ZyXEL U-1496B PLUS class 2", 5},  // 319
    {"ZyXEL U-1496E class 2", 5},  // 320
    {"ZyXEL U-1496E PLUS class 2", 5},  // 321
    {"ZyXEL U-1496P class 2", 5},  // 322
    {"ZyXEL U-1496R class 2", 5},  // 323
    {"ZyXEL U-1496S class 2", 5},  // 324
};

}  // namespace

// Maps a 1-based row number to its entry. The pointer points into a constexpr table with static
// storage, so it stays valid for the whole run, and its text field points at a string literal.
// Callers must not free or change it.
const InitStringRow* InitStringRowAt(int row) {
  // Row 0, negative rows and rows above kInitStringRowCount give null rather than reading outside
  // kRows. Row 60 is the last valid row and gives kRows[59].
  if (row < 1 || row > kInitStringRowCount) return nullptr;
  // Subtracting one turns the 1-based row into the array index. For example, row 1 is kRows[0] and
  // row 60 is kRows[59].
  return &kRows[row - 1];
}

// Looks up a model by its 0-based list index, the same number the settings keep. It returns the
// address of the table entry itself.
const ModemModel* ModemModelAt(int index) {
  // Valid indices run from 0 to kModemModelCount - 1, that is 0..324. For -1, 325 or any larger
  // stored value it returns null instead of reading past kModels.
  if (index < 0 || index >= kModemModelCount) return nullptr;
  return &kModels[index];
}

// Chains the two lookups: index to model, then the model's row to its string and flow. For
// example, index 3 has row 4 and yields kRows[3], "AT&F1X4S7=60", with flow 1 (Rts/Cts). Index 6
// has row 7 and yields kRows[6], "AT&F&C1&D2&K4S7=60", with flow 2 (Xon/Xoff).
const InitStringRow* ModemModelRow(int index) {
  // A null model means the index was outside 0..324. The function then returns null without
  // touching the row table.
  const ModemModel* m = ModemModelAt(index);
  // Every entry in kModels has a row in 1..60, so InitStringRowAt only returns null here if a
  // model's row is edited out of that range. Otherwise a null result always means a bad index.
  return m ? InitStringRowAt(m->row) : nullptr;
}

}  // namespace tarvix
