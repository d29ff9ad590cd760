<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="uk_UA" sourcelanguage="ru_RU">
<context>
    <name>THistoryForm</name>
    <message>
        <source>Сообщения</source>
        <translation>Повідомлення</translation>
    </message>
    <message>
        <source>10 записей</source>
        <translation>10 записів</translation>
    </message>
    <message>
        <source>20 записей</source>
        <translation>20 записів</translation>
    </message>
    <message>
        <source>50 записей</source>
        <translation>50 записів</translation>
    </message>
    <message>
        <source>Все записи</source>
        <translation>Усі записи</translation>
    </message>
    <message>
        <source>Закрыть</source>
        <translation>Закрити</translation>
    </message>
</context>
<context>
    <name>TMainForm</name>
    <message>
        <source>Доступ в интернет</source>
        <translation>Доступ до інтернету</translation>
    </message>
    <message>
        <source>Имя</source>
        <translation>Ім&apos;я</translation>
    </message>
    <message>
        <source>Пароль</source>
        <translation>Пароль</translation>
    </message>
    <message>
        <source>Подключиться</source>
        <translation>Підключитися</translation>
    </message>
    <message>
        <source>Сообщения</source>
        <translation>Повідомлення</translation>
    </message>
    <message>
        <source>Настройки</source>
        <translation>Налаштування</translation>
    </message>
    <message>
        <source>Статистика</source>
        <translation>Статистика</translation>
    </message>
    <message>
        <source>Отключен</source>
        <translation>Відключено</translation>
    </message>
    <message>
        <source>Остаток бесплатного интернета</source>
        <translation>Залишок безкоштовного інтернету</translation>
    </message>
    <message>
        <source>0.0</source>
        <translation>0.0</translation>
    </message>
    <message>
        <source>Остаток денег</source>
        <translation>Залишок коштів</translation>
    </message>
    <message>
        <source>Трафик</source>
        <translation>Трафік</translation>
    </message>
    <message>
        <source>за сессию</source>
        <translation>за сесію</translation>
    </message>
    <message>
        <source>за месяц</source>
        <translation>за місяць</translation>
    </message>
    <message>
        <source>Остаток предоплаченного трафика</source>
        <translation>Залишок передплаченого трафіку</translation>
    </message>
    <message>
        <source>Bind failed!
Возможно уже запущена копия Zelvaro!</source>
        <translation>Bind failed!
Можливо, вже запущено копію Zelvaro!</translation>
    </message>
    <message>
        <source>Подключится</source>
        <translation>Підключитися</translation>
    </message>
    <message>
        <source>Восстановить</source>
        <translation>Відновити</translation>
    </message>
    <message>
        <source>Выход</source>
        <translation>Вихід</translation>
    </message>
    <message>
        <source>Отключиться</source>
        <translation>Відключитися</translation>
    </message>
    <message>
        <source>Подключен</source>
        <translation>Підключено</translation>
    </message>
    <message>
        <source>Расход</source>
        <translation>Витрати</translation>
    </message>
</context>
<context>
    <name>TMsgForm</name>
    <message>
        <source>Сообщение</source>
        <translation>Повідомлення</translation>
    </message>
    <message>
        <source>Отправлено</source>
        <translation>Надіслано</translation>
    </message>
    <message>
        <source>Получено</source>
        <translation>Отримано</translation>
    </message>
    <message>
        <source>Закрыть</source>
        <translation>Закрити</translation>
    </message>
    <message>
        <source>Закрыть (%1) сек.</source>
        <translation>Закрити (%1) с</translation>
    </message>
</context>
<context>
    <name>TOptionsForm</name>
    <message>
        <source>Настройки</source>
        <translation>Налаштування</translation>
    </message>
    <message>
        <source> Адрес сервера </source>
        <translation> Адреса сервера </translation>
    </message>
    <message>
        <source>IP</source>
        <translation>IP</translation>
    </message>
    <message>
        <source>Порт</source>
        <translation>Порт</translation>
    </message>
    <message>
        <source> Отображение статистики</source>
        <translation> Відображення статистики</translation>
    </message>
    <message>
        <source>b</source>
        <translation>b</translation>
    </message>
    <message>
        <source>kb</source>
        <translation>kb</translation>
    </message>
    <message>
        <source>Mb</source>
        <translation>Mb</translation>
    </message>
    <message>
        <source>Плавающая</source>
        <translation>Плаваюча</translation>
    </message>
    <message>
        <source>upload+download</source>
        <translation>upload+download</translation>
    </message>
    <message>
        <source>download</source>
        <translation>download</translation>
    </message>
    <message>
        <source>up/down</source>
        <translation>up/down</translation>
    </message>
    <message>
        <source> Предупреждение &quot;Мало денег&quot; </source>
        <translation> Попередження &quot;Мало коштів&quot; </translation>
    </message>
    <message>
        <source>Мигать иконкой</source>
        <translation>Блимати іконкою</translation>
    </message>
    <message>
        <source>если денег меньше</source>
        <translation>якщо коштів менше</translation>
    </message>
    <message>
        <source>0.0</source>
        <translation>0.0</translation>
    </message>
    <message>
        <source>Прочее</source>
        <translation>Інше</translation>
    </message>
    <message>
        <source>Автоподключение</source>
        <translation>Автопідключення</translation>
    </message>
    <message>
        <source>Сохранить пароль</source>
        <translation>Зберегти пароль</translation>
    </message>
    <message>
        <source>Переподключение</source>
        <translation>Перепідключення</translation>
    </message>
    <message>
        <source>Привязать пароль к HDD</source>
        <translation>Прив&apos;язати пароль до HDD</translation>
    </message>
    <message>
        <source>Минимизировать при нажатии на</source>
        <translation>Згортати при натисканні на</translation>
    </message>
    <message>
        <source>Подсказка</source>
        <translation>Підказка</translation>
    </message>
    <message>
        <source>Выводить подсказку по остатку денег</source>
        <translation>Показувати підказку про залишок коштів</translation>
    </message>
    <message>
        <source>Выводить подсказку по трафику</source>
        <translation>Показувати підказку про трафік</translation>
    </message>
    <message>
        <source>Подсказка по направлению</source>
        <translation>Підказка за напрямком</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>Неверный IP!</source>
        <translation>Невірний IP!</translation>
    </message>
</context>
<context>
    <name>TUpdateForm</name>
    <message>
        <source>Обновление</source>
        <translation>Оновлення</translation>
    </message>
    <message>
        <source>Ok</source>
        <translation>Ok</translation>
    </message>
</context>
<context>
    <name>TUsageForm</name>
    <message>
        <source>Расход</source>
        <translation>Витрати</translation>
    </message>
    <message>
        <source>30 дней</source>
        <translation>30 днів</translation>
    </message>
    <message>
        <source>90 дней</source>
        <translation>90 днів</translation>
    </message>
    <message>
        <source>365 дней</source>
        <translation>365 днів</translation>
    </message>
    <message>
        <source>Закрыть</source>
        <translation>Закрити</translation>
    </message>
    <message>
        <source>Недостаточно данных для прогноза</source>
        <translation>Недостатньо даних для прогнозу</translation>
    </message>
    <message>
        <source>Денег хватит примерно на %1 дн. (до %2)</source>
        <translation>Коштів вистачить приблизно на %1 дн. (до %2)</translation>
    </message>
    <message>
        <source>Остаток денег</source>
        <translation>Залишок коштів</translation>
    </message>
</context>
</TS>
