// What finding finds for a household's queries in English and Russian: a relevance table over
// a few hundred realistic titles (exact words, prefixes, every kind of typing mistake, the wrong
// keyboard layout, accents, inflections, description words, punctuation), the suggestions when
// nothing is found, the reader's alphabetical order, and the words table after every kind of
// write and after a backup and restore.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <boost/json.hpp>
#include <cstdint>
#include <filesystem>
#include <iostream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/http.h"
#include "tests/support/pg.h"
#include "tests/support/server.h"
#include "tests/support/suite.h"
#include "tests/support/token.h"

namespace {

namespace t = cubbyhold::testing;
namespace json = boost::json;
namespace fs = std::filesystem;

// Checks finding in two ways. The first fixture loads a fixed household into the database and then
// just reads: each query goes through the find address, and the order of the titles is compared
// with a table or with short lists. The second gives each test its own database and server, writes
// by HTTP and by SQL, and compares the stored word counts with a fresh count over the rows.
// kThings serves both, and kRows names its titles letter for letter, so renaming a thing means
// changing its rows too.
struct Item {
  // Must be a place from kPlaces: Seed looks it up with at(), which throws for an unknown name.
  const char* place;
  const char* title;
  const char* description;
};

// A query and the thing that must come first (or, with first false, within the first five).
struct Row {
  // Also decides the tally: RelevanceTable counts a row as a typing mistake if this holds "typo"
  // or "layout" or is one of four names it lists, so a new sort of mistake needs a fitting name.
  const char* kind;
  const char* query;
  const char* title;
  bool first;
};

// Things of the fixture: place, title, description.
const std::vector<Item> kThings = {
    {"Workshop", "Cordless drill", "Bosch 18V, two batteries and a charger"},
    {"Workshop", "Drill bits set", "wood and metal, 1 to 10 mm"},
    {"Workshop", "Hammer drill", "for concrete walls"},
    {"Workshop", "Claw hammer", ""},
    {"Workshop", "Rubber mallet", ""},
    {"Workshop", "Screwdriver set", "six flat and six Phillips heads"},
    {"Workshop", "Torx screwdriver", ""},
    {"Workshop", "Hand saw", ""},
    {"Workshop", "Jigsaw", "blades in the blue box"},
    {"Workshop", "Spirit level", "60 cm"},
    {"Workshop", "Tape measure", "5 m"},
    {"Workshop", "Adjustable wrench", ""},
    {"Workshop", "Socket wrench set", ""},
    {"Workshop", "Pliers", ""},
    {"Workshop", "Wire cutters", ""},
    {"Workshop", "Soldering iron", "with a stand and solder"},
    {"Workshop", "Glue gun", "spare glue sticks inside"},
    {"Workshop", "Sandpaper assortment", ""},
    {"Workshop", "Safety goggles", ""},
    {"Workshop", "Work gloves", ""},
    {"Workshop", "Extension cord", "5 m, three sockets"},
    {"Workshop", "Cable ties", ""},
    {"Workshop", "Duct tape", ""},
    {"Workshop", "Wood screws", ""},
    {"Workshop", "Wall plugs", ""},
    {"Workshop", "Stud finder", ""},
    {"Workshop", "Paint roller", ""},
    {"Workshop", "Paint brushes", ""},
    {"Workshop", "Ladder", ""},
    {"Garage", "Car jack", ""},
    {"Garage", "Jump starter", ""},
    {"Garage", "Tire pump", ""},
    {"Garage", "Bike pump", ""},
    {"Garage", "Bicycle helmet", ""},
    {"Garage", "Snow chains", ""},
    {"Garage", "Ice scraper", ""},
    {"Garage", "Motor oil", "5W-30"},
    {"Garage", "Windshield washer fluid", ""},
    {"Garage", "Roof box", ""},
    {"Garage", "Garden hose", ""},
    {"Garage", "Lawn mower", ""},
    {"Garage", "Hedge trimmer", ""},
    {"Garage", "Leaf rake", ""},
    {"Garage", "Wheelbarrow", ""},
    {"Garage", "Flower pots", ""},
    {"Garage", "Seed packets", "tomatoes and basil"},
    {"Garage", "Pruning shears", ""},
    {"Kitchen", "Electric kettle", ""},
    {"Kitchen", "Kettle descaler", ""},
    {"Kitchen", "Toaster", ""},
    {"Kitchen", "Coffee grinder", ""},
    {"Kitchen", "French press", ""},
    {"Kitchen", "Blender", ""},
    {"Kitchen", "Hand mixer", ""},
    {"Kitchen", "Food processor", ""},
    {"Kitchen", "Waffle iron", ""},
    {"Kitchen", "Crème brûlée torch", ""},
    {"Kitchen", "Rolling pin", ""},
    {"Kitchen", "Cookie cutters", ""},
    {"Kitchen", "Baking sheets", ""},
    {"Kitchen", "Measuring cups", ""},
    {"Kitchen", "Kitchen scale", ""},
    {"Kitchen", "Cast iron skillet", ""},
    {"Kitchen", "Wok", ""},
    {"Kitchen", "Pressure cooker", ""},
    {"Kitchen", "Slow cooker", ""},
    {"Kitchen", "Cutting boards", ""},
    {"Kitchen", "Chef knife", ""},
    {"Kitchen", "Knife sharpener", ""},
    {"Kitchen", "Corkscrew", ""},
    {"Kitchen", "Can opener", ""},
    {"Kitchen", "Oven mitts", ""},
    {"Kitchen", "Tea towels", ""},
    {"Kitchen", "Thermos flask", ""},
    {"Kitchen", "Lunch boxes", ""},
    {"Kitchen", "Ice cube trays", ""},
    {"Kitchen", "Café au lait bowls", ""},
    {"Kitchen", "Cookbook", "grandma's recipes"},
    {"Pantry", "Candles", ""},
    {"Pantry", "Light bulbs", "E27 and E14"},
    {"Pantry", "AA batteries", ""},
    {"Pantry", "Matches", ""},
    {"Pantry", "Flashlight", "needs two AA batteries"},
    {"Pantry", "First aid kit", ""},
    {"Pantry", "Thermometer", ""},
    {"Pantry", "Vacuum cleaner", ""},
    {"Pantry", "Vacuum cleaner bags", ""},
    {"Pantry", "Mop and bucket", ""},
    {"Pantry", "Iron", ""},
    {"Pantry", "Ironing board", ""},
    {"Pantry", "Sewing kit", ""},
    {"Pantry", "Scissors", ""},
    {"Pantry", "Umbrella", ""},
    {"Pantry", "Shoe polish", ""},
    {"Pantry", "Lint roller", ""},
    {"Pantry", "Step stool", ""},
    {"Bedroom", "Wool blanket", ""},
    {"Bedroom", "Down pillows", ""},
    {"Bedroom", "100% cotton bed sheets", ""},
    {"Bedroom", "Duvet cover", ""},
    {"Bedroom", "Winter jacket", ""},
    {"Bedroom", "Rain jacket", ""},
    {"Bedroom", "Summer dresses", ""},
    {"Bedroom", "Wool sweaters", ""},
    {"Bedroom", "T-shirts", ""},
    {"Bedroom", "Scarves and hats", ""},
    {"Bedroom", "Ski gloves", ""},
    {"Bedroom", "Swimsuits", ""},
    {"Bedroom", "Jewelry box", ""},
    {"Bedroom", "Hair dryer", ""},
    {"Bedroom", "Alarm clock", ""},
    {"Bedroom", "Dresser drawer knobs", ""},
    {"Office", "Desk lamp", ""},
    {"Office", "Floor lamp", ""},
    {"Office", "Lamp shades", ""},
    {"Office", "Laptop stand", ""},
    {"Office", "Wireless headphones", ""},
    {"Office", "Phone charger", ""},
    {"Office", "USB-C cable", ""},
    {"Office", "HDMI cable", ""},
    {"Office", "Power bank", ""},
    {"Office", "External hard drive", "backups of the photos"},
    {"Office", "Wi-Fi router", ""},
    {"Office", "Printer ink", ""},
    {"Office", "Printer paper", ""},
    {"Office", "Stapler", ""},
    {"Office", "Envelopes", ""},
    {"Office", "Passport", ""},
    {"Office", "Birth certificates", ""},
    {"Office", "Tax returns", ""},
    {"Office", "Washing machine manual", "warranty until 2027"},
    {"Office", "TV remote", "needs two AA batteries"},
    {"Office", "C++ programming book", ""},
    {"Office", "Board games", ""},
    {"Office", "Jigsaw puzzle", "1000 pieces"},
    {"Office", "Playing cards", ""},
    {"Office", "Camera", ""},
    {"Office", "Camera tripod", ""},
    {"Office", "Binoculars", ""},
    {"Attic", "Christmas lights", ""},
    {"Attic", "Christmas tree stand", ""},
    {"Attic", "Easter decorations", ""},
    {"Attic", "Suitcase", ""},
    {"Attic", "Travel adapter", ""},
    {"Attic", "Sleeping bag", ""},
    {"Attic", "Camping tent", ""},
    {"Attic", "Camping stove", ""},
    {"Attic", "Fishing rod", ""},
    {"Attic", "Tennis rackets", ""},
    {"Attic", "Yoga mat", ""},
    {"Attic", "Dumbbells", ""},
    {"Attic", "Baby clothes", ""},
    {"Attic", "Toy cars", ""},
    {"Attic", "Old photo albums", ""},
    {"Кладовка", "Дрель ударная", "Makita, сверла в коробке"},
    {"Кладовка", "Шуруповёрт", ""},
    {"Кладовка", "Молоток", ""},
    {"Кладовка", "Отвёртка крестовая", ""},
    {"Кладовка", "Набор отвёрток", ""},
    {"Кладовка", "Пассатижи", ""},
    {"Кладовка", "Рулетка", ""},
    {"Кладовка", "Ножовка по дереву", ""},
    {"Кладовка", "Уровень строительный", ""},
    {"Кладовка", "Изолента", ""},
    {"Кладовка", "Саморезы", ""},
    {"Кладовка", "Дюбели", ""},
    {"Кладовка", "Стремянка", ""},
    {"Кладовка", "Паяльник", ""},
    {"Кладовка", "Удлинитель", "три розетки"},
    {"Кладовка", "Коробка с проводами", ""},
    {"Кладовка", "Кабель USB", ""},
    {"Кладовка", "Пылесос", ""},
    {"Кладовка", "Утюг", ""},
    {"Кладовка", "Гладильная доска", ""},
    {"Кладовка", "Швабра", ""},
    {"Кладовка", "Ведро", ""},
    {"Кладовка", "Ножницы", ""},
    {"Кладовка", "Лампочки E27", ""},
    {"Кладовка", "Батарейки", ""},
    {"Кладовка", "Свечи", ""},
    {"Кладовка", "Фонарик", ""},
    {"Кладовка", "Аптечка", ""},
    {"Кладовка", "Термометр", ""},
    {"Кладовка", "Тонометр", ""},
    {"Кладовка", "Швейная машинка", ""},
    {"Кухня", "Кастрюля большая", ""},
    {"Кухня", "Сковорода чугунная", ""},
    {"Кухня", "Чайник электрический", ""},
    {"Кухня", "Мясорубка ручная", ""},
    {"Кухня", "Миксер", ""},
    {"Кухня", "Блендер", ""},
    {"Кухня", "Тостер", ""},
    {"Кухня", "Кофеварка", ""},
    {"Кухня", "Сервиз чайный", "подарок бабушки"},
    {"Кухня", "Скалка", ""},
    {"Кухня", "Тёрка", ""},
    {"Кухня", "Дуршлаг", ""},
    {"Кухня", "Половник", ""},
    {"Кухня", "Разделочные доски", ""},
    {"Кухня", "Формы для выпечки", ""},
    {"Кухня", "Весы кухонные", ""},
    {"Кухня", "Банки для консервации", ""},
    {"Кухня", "Книга рецептов", ""},
    {"Кухня", "Термос", ""},
    {"Кухня", "Контейнеры для еды", ""},
    {"Кухня", "Штопор", ""},
    {"Кухня", "Открывашка", ""},
    {"Кухня", "Прихватки", ""},
    {"Кухня", "Полотенца кухонные", ""},
    {"Кухня", "Хлебница", ""},
    {"Балкон", "Санки", ""},
    {"Балкон", "Лыжи", ""},
    {"Балкон", "Коньки", ""},
    {"Балкон", "Велосипед детский", ""},
    {"Балкон", "Насос для велосипеда", ""},
    {"Балкон", "Удочка", ""},
    {"Балкон", "Палатка", ""},
    {"Балкон", "Спальный мешок", ""},
    {"Балкон", "Мангал", ""},
    {"Балкон", "Шампуры", ""},
    {"Балкон", "Складные стулья", ""},
    {"Балкон", "Рассада помидоров", ""},
    {"Балкон", "Лейка", ""},
    {"Балкон", "Горшки для цветов", ""},
    {"Балкон", "Ёлочные игрушки", ""},
    {"Балкон", "Гирлянда новогодняя", ""},
    {"Балкон", "Искусственная ёлка", ""},
    {"Спальня", "Зимняя куртка", ""},
    {"Спальня", "Пуховик", ""},
    {"Спальня", "Шерстяные носки", ""},
    {"Спальня", "Шапки и шарфы", ""},
    {"Спальня", "Варежки", ""},
    {"Спальня", "Летние платья", ""},
    {"Спальня", "Свитер", ""},
    {"Спальня", "Одеяло тёплое", ""},
    {"Спальня", "Подушки", ""},
    {"Спальня", "Постельное бельё", ""},
    {"Спальня", "Плед", ""},
    {"Спальня", "Фен", ""},
    {"Спальня", "Будильник", ""},
    {"Спальня", "Шкатулка", ""},
    {"Спальня", "Зонт", ""},
    {"Спальня", "Чемодан", ""},
    {"Спальня", "Рюкзак туристический", ""},
    {"Антресоль", "Паспорт", ""},
    {"Антресоль", "Свидетельство о рождении", ""},
    {"Антресоль", "Документы на квартиру", ""},
    {"Антресоль", "Гарантийные талоны", ""},
    {"Антресоль", "Инструкция к стиральной машине", ""},
    {"Антресоль", "Фотоальбомы", ""},
    {"Антресоль", "Настольные игры", ""},
    {"Антресоль", "Пазл", "1000 деталей"},
    {"Антресоль", "Детские книги", ""},
    {"Антресоль", "Игрушечная железная дорога", ""},
    {"Антресоль", "Зарядка для телефона", ""},
    {"Антресоль", "Наушники", ""},
    {"Антресоль", "Пульт от телевизора", ""},
    {"Антресоль", "Роутер", ""},
    {"Антресоль", "Фотоаппарат", ""},
    {"Антресоль", "Штатив", ""},
    {"Антресоль", "Бинокль", ""},
    {"Антресоль", "Глобус", ""},
    {"Антресоль", "Открытка привет из Сочи", ""},
    {"Office", "Ghbdtn keyboard sticker", ""},
};

// Some rows mix difficulties. "rfcnh.kz" is кастрюля typed with the English layout on, where the
// dot is the key of ю, so it must not split the word; "rfcnhekz" gives каструля, the wrong layout
// and a wrong letter at once. "вкшдд" is drill typed the other way round. Rows with false at the
// end have several equally good answers, such as "lam" with Desk lamp, Floor lamp and Lamp shades.
const std::vector<Row> kRows = {
    {"exact", "drill", "Cordless drill", true},
    {"exact", "hammer", "Claw hammer", true},
    {"exact", "kettle", "Electric kettle", true},
    {"exact", "passport", "Passport", true},
    {"exact", "Umbrella", "Umbrella", true},
    {"exact", "scissors", "Scissors", true},
    {"exact", "winter jacket", "Winter jacket", true},
    {"exact", "sleeping bag", "Sleeping bag", true},
    {"exact", "чайник", "Чайник электрический", true},
    {"exact", "дрель", "Дрель ударная", true},
    {"exact", "молоток", "Молоток", true},
    {"exact", "паспорт", "Паспорт", true},
    {"exact", "ПЫЛЕСОС", "Пылесос", true},
    {"exact", "лампочки", "Лампочки E27", true},
    {"prefix", "screwdr", "Screwdriver set", true},
    {"prefix", "extens", "Extension cord", true},
    {"prefix", "headph", "Wireless headphones", true},
    {"prefix", "therm", "Thermometer", false},
    {"prefix", "dril", "Cordless drill", true},
    {"prefix", "lam", "Desk lamp", false},
    {"prefix", "кастр", "Кастрюля большая", true},
    {"prefix", "молот", "Молоток", true},
    {"prefix", "сковор", "Сковорода чугунная", true},
    {"prefix", "ножниц", "Ножницы", true},
    {"contained", "driver", "Screwdriver set", true},
    {"contained", "cleaner", "Vacuum cleaner", true},
    {"contained", "рубка", "Мясорубка ручная", true},
    {"substitution", "lemp", "Desk lamp", false},
    {"substitution", "hammor", "Claw hammer", true},
    {"substitution", "extencion cord", "Extension cord", true},
    {"substitution", "vaccum cleaner", "Vacuum cleaner", true},
    {"substitution", "дрэль", "Дрель ударная", true},
    {"substitution", "кострюля", "Кастрюля большая", true},
    {"substitution", "малоток", "Молоток", true},
    {"substitution", "утюк", "Утюг", true},
    {"substitution", "пылисос", "Пылесос", true},
    {"insertion", "kettlle", "Electric kettle", true},
    {"insertion", "blancket", "Wool blanket", true},
    {"insertion", "umbrellla", "Umbrella", true},
    {"insertion", "сковородка", "Сковорода чугунная", true},
    {"insertion", "паспортт", "Паспорт", true},
    {"deletion", "ketle", "Electric kettle", true},
    {"deletion", "chager", "Phone charger", true},
    {"deletion", "thermomter", "Thermometer", true},
    {"deletion", "sleepng bag", "Sleeping bag", true},
    {"deletion", "umbrela", "Umbrella", true},
    {"deletion", "ножнцы", "Ножницы", true},
    {"deletion", "фонрик", "Фонарик", true},
    {"transposition", "drlil", "Cordless drill", true},
    {"transposition", "dirll", "Cordless drill", true},
    {"transposition", "lapm", "Desk lamp", false},
    {"transposition", "hmamer", "Claw hammer", true},
    {"transposition", "headphnoes", "Wireless headphones", true},
    {"transposition", "toatser", "Toaster", true},
    {"transposition", "молотко", "Молоток", true},
    {"transposition", "чайнки", "Чайник электрический", true},
    {"transposition", "палтака", "Палатка", true},
    {"two typos", "sciccors", "Scissors", true},
    {"two typos", "skrewdrivr set", "Screwdriver set", true},
    {"two typos", "мисорупка", "Мясорубка ручная", true},
    {"two typos", "тирмомэтр", "Термометр", true},
    {"layout en>ru", "lhtkm", "Дрель ударная", true},
    {"layout en>ru", "rfcnhekz", "Кастрюля большая", true},
    {"layout en>ru", "rfcnh.kz", "Кастрюля большая", true},
    {"layout en>ru", "vjkjnjr", "Молоток", true},
    {"layout en>ru", "xfqybr", "Чайник электрический", true},
    {"layout en>ru", "gsktcjc", "Пылесос", true},
    {"layout en>ru", "enfu", "Утюг", true},
    {"layout en>ru", "GFCGJHN", "Паспорт", true},
    {"layout ru>en", "вкшдд", "Cordless drill", true},
    {"layout ru>en", "луееду", "Electric kettle", true},
    {"layout ru>en", "ыфц", "Hand saw", false},
    {"layout ru>en", "дфьз", "Desk lamp", false},
    {"layout ru>en", "зфыызщке", "Passport", true},
    {"layout ru>en", "ЕЩФЫЕУК", "Toaster", true},
    {"accents", "creme brulee", "Crème brûlée torch", true},
    {"accents", "CRÈME", "Crème brûlée torch", true},
    {"accents", "cafe", "Café au lait bowls", true},
    {"accents", "елочные игрушки", "Ёлочные игрушки", true},
    {"accents", "отвертка", "Отвёртка крестовая", true},
    {"accents", "терка", "Тёрка", true},
    {"inflection", "дрели", "Дрель ударная", true},
    {"inflection", "кастрюлю", "Кастрюля большая", true},
    {"inflection", "молотком", "Молоток", true},
    {"inflection", "книги рецептов", "Книга рецептов", true},
    {"inflection", "коробку с проводами", "Коробка с проводами", true},
    {"inflection", "лампочку", "Лампочки E27", true},
    {"inflection", "гирлянду", "Гирлянда новогодняя", true},
    {"inflection", "палатку", "Палатка", true},
    {"description", "bosch", "Cordless drill", true},
    {"description", "warranty", "Washing machine manual", true},
    {"description", "бабушки", "Сервиз чайный", true},
    {"description", "makita", "Дрель ударная", true},
    {"description", "backups", "External hard drive", true},
    {"description", "basil", "Seed packets", true},
    {"wildcard", "100%", "100% cotton bed sheets", true},
    {"wildcard", "c++", "C++ programming book", true},
    {"wildcard", "usb-c", "USB-C cable", true},
    {"wildcard", "t-shirt", "T-shirts", true},
    {"wildcard", "wi-fi", "Wi-Fi router", true},
    {"wildcard", "5w-30", "Motor oil", true},
};

// Top-level places and the rooms inside them.
const std::vector<std::pair<std::string, std::vector<std::string>>> kPlaces = {
    {"House", {"Kitchen", "Pantry", "Bedroom", "Office", "Attic"}},
    {"Garage", {"Workshop"}},
    {"Квартира", {"Кухня", "Кладовка", "Балкон", "Спальня", "Антресоль"}},
};
// These compete with the things, since hits can be places and tags as well. "kitchen" is there
// beside the place Kitchen, and StrongerMatchesFirst relies on the pair.
const std::vector<std::string> kTags = {
    "tools",       "kitchen", "winter",    "camping", "documents", "electronics", "garden",
    "инструменты", "посуда",  "документы", "зимнее",  "лекарства", "hand luggage"};

// The least share of rows whose thing comes first and within the first five, over all rows and
// over those of typing mistakes and of the keyboard layout.
constexpr double kTop1 = 1.0;
constexpr double kTop5 = 1.0;
constexpr double kTypoTop1 = 1.0;
constexpr double kTypoTop5 = 1.0;

// Escapes everything but ASCII letters and digits, byte by byte, so UTF-8 text works too: "c++"
// becomes c%2B%2B, where a bare plus could be read as a space, "100%" becomes 100%25, and к with
// its two bytes becomes %D0%BA.
std::string Percent(const std::string& text) {
  std::string out;
  // Unsigned matters: a byte from 0x80 up would be negative as a signed char, which isalnum does
  // not allow, and %02X would print it with more than two digits.
  for (unsigned char c : text) {
    if (std::isalnum(c) && c < 0x80) {
      out += static_cast<char>(c);
    } else {
      // Exactly a percent sign, two hex digits and the closing zero.
      char buf[4];
      std::snprintf(buf, sizeof buf, "%%%02X", c);
      out += buf;
    }
  }
  return out;
}

// For INSERT ... RETURNING id: reads the first column of the first row. at() throws if no row came
// back; the value must not be null.
int64_t Id(const t::SqlRows& rows) { return std::stoll(*rows.at(0).at(0)); }

class FindRelevanceTest : public t::ServerSuite<FindRelevanceTest> {
 public:
  // Seed loads the household for the whole class, and the tests here send nothing but searches, so
  // they can share it. A test that wrote something would shift the hits of the others.
  static constexpr bool kEmptyBeforeEach = false;
  // Fills the tables by SQL and not through the API, naming just titles and descriptions, so what
  // finding needs beyond them has to be kept by the database itself. Places come first, parents
  // before rooms, because things are linked by the ids remembered here.
  static void Seed() {
    std::map<std::string, int64_t> places;
    for (const auto& [top, rooms] : kPlaces) {
      const int64_t id = Id(db_->Sql("INSERT INTO place (title) VALUES ($1) RETURNING id", {top}));
      // Top places and rooms share one map, so a room named like a top place would replace its id
      // and draw its things to itself.
      places[top] = id;
      for (const auto& room : rooms) {
        places[room] =
            Id(db_->Sql("INSERT INTO place (title, parent_id) VALUES ($1, $2) "
                        "RETURNING id",
                        {room, std::to_string(id)}));
      }
    }
    for (const auto& item : kThings) {
      const int64_t id =
          Id(db_->Sql("INSERT INTO thing (title, description) VALUES ($1, $2) RETURNING id",
                      {std::string(item.title), std::string(item.description)}));
      // The link needs both ids, so it comes after the thing's own row.
      db_->Sql("INSERT INTO place_thing (place_id, thing_id) VALUES ($1, $2)",
               {std::to_string(places.at(item.place)), std::to_string(id)});
    }
    for (const auto& tag : kTags) {
      db_->Sql("INSERT INTO tag (title, style) VALUES ($1, 'blue')", {tag});
    }
  }

 protected:
  // Asks for 20 hits, more than the five that the table looks at, so that StrongerMatchesFirst
  // sees further down the list as well. The headers come by value because the token is added to
  // them.
  t::Response Get(const std::string& query, t::HeaderList headers = {}) {
    headers.push_back(t::Bearer(t::TokenFor("tester")));
    return http_.Get("/api/v1/find?q=" + Percent(query) + "&limit=20", std::move(headers));
  }
  // The titles of the hits, in order.
  std::vector<std::string> Titles(const std::string& query, t::HeaderList headers = {}) {
    auto r = Get(query, std::move(headers));
    EXPECT_EQ(r.status, 200) << query << ": " << r.body;
    std::vector<std::string> out;
    // A failed request is already reported above. Returning no titles lets the table go on with
    // its next row, where looking for "hits" in an error body would throw and end the test.
    if (r.status != 200) return out;
    const json::value body = t::Json(r.body);
    for (const auto& h : body.at("hits").as_array()) {
      out.emplace_back(h.at("title").as_string());
    }
    return out;
  }

  // Built with the test object, before SetUp runs, so the server has to be up by then.
  t::HttpClient http_{server_->port()};
};

TEST_F(FindRelevanceTest, RelevanceTable) {
  // Both bounds keep the table meaningful: with rows or things cut away the shares could stay at 1
  // while little is tested.
  ASSERT_GE(kRows.size(), 60u);
  ASSERT_GE(kThings.size(), 200u);
  struct Tally {
    int rows = 0, first = 0, top5 = 0;
    // Converted before dividing, or whole-number division would turn 99 of 100 into 0. An empty
    // tally counts as 1, which avoids dividing by zero.
    double Top1() const { return rows ? static_cast<double>(first) / rows : 1; }
    double Top5() const { return rows ? static_cast<double>(top5) / rows : 1; }
  };
  Tally all, typos;
  for (const Row& row : kRows) {
    const auto titles = Titles(row.query);
    // The position of the wanted title, or the number of titles if it is missing.
    size_t at = 0;
    while (at < titles.size() && titles[at] != row.title) ++at;
    // The second half is needed for an empty answer: nothing was found, yet the position is 0.
    const bool is_first = at == 0 && !titles.empty();
    // With three titles and none of them wanted the position is 3, which is below 5 but not below
    // the size, so it does not count.
    const bool in_five = at < 5 && at < titles.size();
    const std::string kind = row.kind;
    // "two typos" and the two layout kinds are caught by part of their name, the four single
    // mistakes by the whole of it. Exact words, prefixes, accents, inflections and the other kinds
    // count in the overall tally alone.
    const bool typo = kind.find("typo") != std::string::npos ||
                      kind.find("layout") != std::string::npos || kind == "substitution" ||
                      kind == "insertion" || kind == "deletion" || kind == "transposition";
    // A row of typing mistakes adds to both tallies, another one to the first; the null pointer
    // stands for the tally left out.
    for (Tally* tally : {&all, typo ? &typos : nullptr}) {
      if (!tally) continue;
      ++tally->rows;
      tally->first += is_first;
      tally->top5 += in_five;
    }
    // A miss is printed and not asserted, so one run shows all of them, with what came instead,
    // and the shares after the loop decide.
    if (row.first ? !is_first : !in_five) {
      std::cout << "miss: " << row.kind << " \"" << row.query << "\" wants " << row.title
                << (row.first ? " first" : " in the first five") << "; found:";
      for (size_t i = 0; i < titles.size() && i < 5; ++i) std::cout << " [" << titles[i] << "]";
      std::cout << "\n";
    }
  }
  std::cout << "relevance: " << all.rows << " rows, top-1 " << all.Top1() << ", top-5 "
            << all.Top5() << "; typing mistakes and layout: " << typos.rows << " rows, top-1 "
            << typos.Top1() << ", top-5 " << typos.Top5() << "\n";
  // The shares run over all rows, those marked false included. At 1.0 this one therefore asks for
  // the first place from each row, and a single row further down fails the test, even if no miss
  // was printed for it.
  EXPECT_GE(all.Top1(), kTop1);
  EXPECT_GE(all.Top5(), kTop5);
  EXPECT_GE(typos.Top1(), kTypoTop1);
  EXPECT_GE(typos.Top5(), kTypoTop5);
}

// A word matched whole ranks above a longer one that merely holds it, and what only resembles
// it is not found; the query as typed ranks above its other-layout form.
TEST_F(FindRelevanceTest, StrongerMatchesFirst) {
  // "dril" begins a word in all three titles, so they are equally strong and stand in alphabetical
  // order. "dresses" begins with dres, two letters away from dril, and must stay out.
  const auto dril = Titles("dril");
  // Has to stop the test and not just report: with fewer than three titles begin() + 3 would point
  // past the end.
  ASSERT_GE(dril.size(), 3u);
  EXPECT_EQ(std::vector<std::string>(dril.begin(), dril.begin() + 3),
            (std::vector<std::string>{"Cordless drill", "Drill bits set", "Hammer drill"}));
  for (const auto& title : dril) EXPECT_NE(title, "Summer dresses");

  // The whole list is compared: the sticker holds the letters as typed, the postcard holds привет,
  // which the same keys give in the Russian layout, and nothing else may appear.
  EXPECT_EQ(Titles("ghbdtn"),
            (std::vector<std::string>{"Ghbdtn keyboard sticker", "Открытка привет из Сочи"}));

  // Whole title, then the exact word in things, places and tags, then descriptions.
  const auto kitchen = Titles("kitchen");
  ASSERT_GE(kitchen.size(), 3u);
  EXPECT_EQ(kitchen[0], "Kitchen");  // the place's whole title before the tag's
  EXPECT_EQ(kitchen[1], "kitchen");
  EXPECT_EQ(kitchen[2], "Kitchen scale");
}

// Titles of equal strength are in the reader's alphabetical order.
TEST_F(FindRelevanceTest, TiesInTheReadersAlphabet) {
  // Both titles hold usb as a whole word, so the language alone decides. Without a header the
  // Latin title comes first, as it does for German below.
  EXPECT_EQ(Titles("usb"), (std::vector<std::string>{"USB-C cable", "Кабель USB"}));
  EXPECT_EQ(Titles("usb", {{"Accept-Language", "ru-RU,ru;q=0.9,en;q=0.8"}}),
            (std::vector<std::string>{"Кабель USB", "USB-C cable"}));
  // The weights count and not the order in the header: Russian at 0.9 wins over English at 0.5,
  // though English is named first.
  EXPECT_EQ(Titles("usb", {{"Accept-Language", "en;q=0.5, ru;q=0.9"}}),
            (std::vector<std::string>{"Кабель USB", "USB-C cable"}));
  EXPECT_EQ(Titles("usb", {{"Accept-Language", "de-DE"}}),
            (std::vector<std::string>{"USB-C cable", "Кабель USB"}));
}

TEST_F(FindRelevanceTest, SuggestionsWhenNothingIsFound) {
  struct Case {
    std::string query;
    std::vector<std::string> suggested;  // among did_you_mean
  };
  // Too far from any title to be found, yet near enough to a word to suggest it. "drillbitz sett"
  // shows that the words of a query are looked at one by one, since "set" is suggested for the
  // second. "umbrellla" in the table, closer to the title, still finds the thing.
  const std::vector<Case> cases = {
      {"lmp", {"lamp"}},
      {"drillbitz sett", {"set"}},
      {"umbrellllla", {"umbrella"}},
      {"пылесосссс", {"пылесос"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.query);
    auto r = Get(c.query);
    ASSERT_EQ(r.status, 200);
    // A copy of its own, because words refers into it until the end of the round.
    const json::object body = t::Json(r.body).as_object();
    EXPECT_TRUE(body.at("hits").as_array().empty());
    ASSERT_TRUE(body.contains("did_you_mean")) << r.body;
    const auto& words = body.at("did_you_mean").as_array();
    // At most three suggestions. The expected word may be at any place among them, as the loop
    // searches the whole array.
    EXPECT_LE(words.size(), 3u);
    for (const auto& s : c.suggested) {
      EXPECT_NE(std::find(words.begin(), words.end(), json::value(s)), words.end()) << s;
    }
  }
  // Nothing close: the answer is as it always was.
  EXPECT_EQ(Get("qqqqxxxxzzzz").body, R"({"hits":[]})");
  // Something found: no suggestions.
  EXPECT_FALSE(t::Json(Get("lamp").body).as_object().contains("did_you_mean"));
}

// ---- The words table ----

fs::path TempDir(const std::string& tag) {
  // mkdtemp needs a name ending in six X and writes the real one over them in place, hence a
  // string of its own passed by data(). Each call makes a new directory, so runs side by side do
  // not meet.
  std::string pattern = (fs::temp_directory_path() / ("cubbyhold-" + tag + "-XXXXXX")).string();
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp");
  return pattern;
}

// The words table as it is, and as counted afresh from the titles and descriptions.
constexpr const char* kWords =
    "SELECT word, titles::text, descriptions::text FROM find_word ORDER BY word COLLATE \"C\"";
// Takes the word arrays apart into one row for each word, marked 0 for a title and 1 for a
// description, and counts the two marks. It reads things, places and tags alone, and the tests
// that use it write no field values. COLLATE "C" sorts by bytes, so both queries give the same
// order whatever the database's locale.
constexpr const char* kCounted =
    "SELECT w, (count(*) FILTER (WHERE d = 0))::text, (count(*) FILTER (WHERE d = 1))::text "
    "FROM (SELECT unnest(title_words), 0 FROM thing UNION ALL SELECT unnest(title_words), 0 "
    "FROM place UNION ALL SELECT unnest(title_words), 0 FROM tag UNION ALL "
    "SELECT unnest(description_words), 1 FROM thing) AS s(w, d) "
    "GROUP BY w ORDER BY w COLLATE \"C\"";

// Unlike the fixture above, each test gets a new database and server, because these tests write,
// delete and truncate and begin with an empty words table.
class FindWordsTest : public ::testing::Test {
 protected:
  // The server is started with the member itself, before this runs. If it did not come up, what it
  // wrote to stderr is shown and the test body is skipped.
  void SetUp() override { ASSERT_TRUE(server_.Running()) << server_.Stderr(); }

  // For writes that must succeed. An empty answer gives a JSON null, since an empty text cannot be
  // parsed; callers that need an id read it from the returned value.
  json::value Send(const std::string& method, const std::string& path, const std::string& body) {
    auto r = http_.Json(method, path, body, token_);
    EXPECT_EQ(r.status, 200) << method << " " << path << ": " << r.body;
    return r.body.empty() ? json::value() : t::Json(r.body);
  }
  // Each word's titles and descriptions.
  std::map<std::string, std::pair<int, int>> Words(const t::ScratchDatabase& db) {
    // A map, so that a test can write down what it expects as word, titles, descriptions:
    // {"drill", {2, 1}} is two titles and one description.
    std::map<std::string, std::pair<int, int>> out;
    for (const auto& row : db.Sql(kWords)) {
      out[*row[0]] = {std::stoi(*row[1]), std::stoi(*row[2])};
    }
    return out;
  }
  // Row by row, in the same order. The recount groups words that occur, so a word left behind in
  // find_word with 0 and 0 would show up as a difference, as would a missing or doubled one.
  void ExpectCounted(const t::ScratchDatabase& db) { EXPECT_EQ(db.Sql(kWords), db.Sql(kCounted)); }

  // The order of these members matters: the server needs the database's settings, the client the
  // server's port. They are destroyed the other way round, so the server is gone before its
  // database.
  std::unique_ptr<t::ScratchDatabase> db_ = t::CreateScratchDatabase();
  t::ServerProcess server_{t::DefaultConfig(db_->settings())};
  t::HttpClient http_{server_.port()};
  std::string token_ = t::TokenFor("words-tester");
};

TEST_F(FindWordsTest, KeptRightByEveryWrite) {
  using Counts = std::map<std::string, std::pair<int, int>>;
  // Nothing is there before the first write, so the counts below come from this test alone.
  EXPECT_EQ(Words(*db_), Counts{});
  const int64_t garage =
      Send("POST", "/api/v1/places", R"({"title":"Garage","parent_id":null})").at("id").as_int64();
  const std::string g = std::to_string(garage);
  const int64_t drill =
      Send("POST", "/api/v1/things",
           R"({"place_id":)" + g + R"(,"title":"Cordless drill","description":"Bosch drill, 18V"})")
          .at("id")
          .as_int64();
  const int64_t bits = Send("POST", "/api/v1/things",
                            R"({"place_id":)" + g + R"(,"title":"Drill bits","description":""})")
                           .at("id")
                           .as_int64();
  const int64_t tag =
      Send("POST", "/api/v1/tags", R"({"title":"Power tools","style":"red"})").at("id").as_int64();
  // Words are stored in lower case and without punctuation. "drill" stands in two titles, Cordless
  // drill and Drill bits, and in the description "Bosch drill, 18V", which makes 2 and 1.
  EXPECT_EQ(Words(*db_), (Counts{{"18v", {0, 1}},
                                 {"bits", {1, 0}},
                                 {"bosch", {0, 1}},
                                 {"cordless", {1, 0}},
                                 {"drill", {2, 1}},
                                 {"garage", {1, 0}},
                                 {"power", {1, 0}},
                                 {"tools", {1, 0}}}));

  // Renames take the old words away and bring the new ones.
  Send("PUT", "/api/v1/things/" + std::to_string(drill),
       R"({"place_id":)" + g + R"(,"title":"Hammer drill","description":"Makita"})");
  Send("PUT", "/api/v1/places/" + g, R"({"title":"Гараж","parent_id":null})");
  Send("PUT", "/api/v1/tags/" + std::to_string(tag), R"({"title":"Tools","style":"red"})");
  // A word no longer used must vanish, not stay at 0: cordless, bosch, 18v, garage and power are
  // gone. "drill" still has two titles, now Hammer drill and Drill bits, but has lost its
  // description, and "tools" survives the tag's new title.
  EXPECT_EQ(Words(*db_), (Counts{{"bits", {1, 0}},
                                 {"drill", {2, 0}},
                                 {"hammer", {1, 0}},
                                 {"makita", {0, 1}},
                                 {"tools", {1, 0}},
                                 {"гараж", {1, 0}}}));
  // The table is right, and the search agrees with it: the new description is found at once, and
  // by one thing.
  EXPECT_EQ(t::Json(http_.Get("/api/v1/find?q=makita", {t::Bearer(token_)}).body)
                .at("hits")
                .as_array()
                .size(),
            1u);

  // Deletes take them away.
  http_.Do("DELETE", "/api/v1/things/" + std::to_string(bits), {t::Bearer(token_)});
  http_.Do("DELETE", "/api/v1/tags/" + std::to_string(tag), {t::Bearer(token_)});
  // The bits held one of the two titles with drill, so one is left; the word "bits" and the tag's
  // "tools" had no other holder and go.
  EXPECT_EQ(Words(*db_),
            (Counts{{"drill", {1, 0}}, {"hammer", {1, 0}}, {"makita", {0, 1}}, {"гараж", {1, 0}}}));

  // Statements over many rows at once, and TRUNCATE.
  db_->Sql(
      "INSERT INTO thing (title, description) SELECT 'Box ' || i, 'spare box number ' || i "
      "FROM generate_series(1, 300) AS i");
  // The pattern takes Box 1, Box 10 to 19 and Box 100 to 199, which is 1 + 10 + 100 = 111 titles.
  // Their descriptions keep the word box, so the two counts of one word must move apart.
  db_->Sql("UPDATE thing SET title = 'Crate ' || id WHERE title LIKE 'Box 1%'");
  // Touches all things but no text, so the counts must stay as they are.
  db_->Sql("UPDATE thing SET updated_at = now()");
  // Again 111 rows, Box 2, 20 to 29 and 200 to 299, this time with their descriptions.
  db_->Sql("DELETE FROM thing WHERE title LIKE 'Box 2%'");
  ExpectCounted(*db_);
  // Titles alone: 111 became crates and 111 were deleted, so 78 of 300 still say box.
  EXPECT_EQ(Words(*db_).at("box").first, 300 - 111 - 111);
  // TRUNCATE fires no row triggers in PostgreSQL, so the counts need handling of their own for it.
  // Just the word of the one place is left.
  db_->Sql("TRUNCATE thing CASCADE");
  EXPECT_EQ(Words(*db_), (Counts{{"гараж", {1, 0}}}));
  ExpectCounted(*db_);
}

TEST_F(FindWordsTest, RightAfterBackupAndRestore) {
  db_->Sql("INSERT INTO place (title) VALUES ('Кладовка'), ('Garage')");
  db_->Sql("INSERT INTO tag (title, style) VALUES ('инструменты', 'red'), ('tools', 'red')");
  // The whole household again, this time written through SQL alone, for a table in two alphabets
  // with enough words to compare.
  for (const auto& item : kThings) {
    db_->Sql("INSERT INTO thing (title, description) VALUES ($1, $2)",
             {std::string(item.title), std::string(item.description)});
  }
  // One statement links all things to the place with the lowest id; which place it is does not
  // matter to the words.
  db_->Sql(
      "INSERT INTO place_thing (place_id, thing_id) SELECT (SELECT min(id) FROM place), id "
      "FROM thing");
  ExpectCounted(*db_);
  // Taken before the backup, as the measure for the restored table. The size check after it makes
  // sure that two nearly empty tables are not what is being compared.
  const auto before = db_->Sql(kWords);
  ASSERT_GT(before.size(), 300u);

  const fs::path work = TempDir("find-words");
  const fs::path archive = work / "words.tar.zst";
  // The archive is written inside the work directory, so removing that at the end takes it and the
  // restored public directory along. The check on the exit status stops the test, as there would
  // be nothing to restore.
  auto made = t::RunAdmin(
      db_->settings(), {"-public", server_.public_dir().string(), "backup", "--output", archive});
  ASSERT_EQ(made.status, 0) << made.stderr_text;

  // A second, empty database takes the restore while the first stays in use, so both can answer
  // the same queries below.
  auto target = t::CreateScratchDatabase();
  const fs::path dir = work / "public";
  fs::create_directories(dir);
  auto restored = t::RunAdmin(target->settings(), {"-public", dir.string(), "restore", archive});
  ASSERT_EQ(restored.status, 0) << restored.stderr_text;
  // Two separate questions: whether the words are the same as before, and whether they fit the
  // titles and descriptions that came back.
  EXPECT_EQ(target->Sql(kWords), before);
  ExpectCounted(*target);

  // The restored database finds as the first does.
  t::ServerProcess again(t::DefaultConfig(target->settings()));
  t::HttpClient http(again.port());
  // A wrong layout, swapped letters, a word from a description and a Cyrillic prefix. The strings
  // go into the address as they are, so the last one is written percent-encoded.
  for (const std::string q : {"lhtkm", "drlil", "bosch", "%D0%BA%D0%B0%D1%81%D1%82%D1%80"}) {
    auto first = http_.Get("/api/v1/find?q=" + q, {t::Bearer(token_)});
    auto second = http.Get("/api/v1/find?q=" + q, {t::Bearer(token_)});
    EXPECT_EQ(first.status, 200);
    // Without this, two empty answers would pass as equal.
    EXPECT_NE(first.body, R"({"hits":[]})") << q;
    // Whole bodies are compared, ids and order included, so restored rows must have kept their
    // ids.
    EXPECT_EQ(second.body, first.body) << q;
  }
  // With an error code given, remove_all reports a failure through it and does not throw, so
  // trouble with the clean-up cannot fail a test whose checks have passed.
  std::error_code ec;
  fs::remove_all(work, ec);
}

}  // namespace
