<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en_US" sourcelanguage="ru_RU">
<context>
    <name>THistoryForm</name>
    <message>
        <source>Сообщения</source>
        <translation>Messages</translation>
    </message>
    <message>
        <source>10 записей</source>
        <translation>10 entries</translation>
    </message>
    <message>
        <source>20 записей</source>
        <translation>20 entries</translation>
    </message>
    <message>
        <source>50 записей</source>
        <translation>50 entries</translation>
    </message>
    <message>
        <source>Все записи</source>
        <translation>All entries</translation>
    </message>
    <message>
        <source>Закрыть</source>
        <translation>Close</translation>
    </message>
</context>
<context>
    <name>TMainForm</name>
    <message>
        <source>Доступ в интернет</source>
        <translation>Internet access</translation>
    </message>
    <message>
        <source>Имя</source>
        <translation>Login</translation>
    </message>
    <message>
        <source>Пароль</source>
        <translation>Password</translation>
    </message>
    <message>
        <source>Подключиться</source>
        <translation>Connect</translation>
    </message>
    <message>
        <source>Сообщения</source>
        <translation>Messages</translation>
    </message>
    <message>
        <source>Настройки</source>
        <translation>Settings</translation>
    </message>
    <message>
        <source>Статистика</source>
        <translation>Statistics</translation>
    </message>
    <message>
        <source>Отключен</source>
        <translation>Disconnected</translation>
    </message>
    <message>
        <source>Остаток бесплатного интернета</source>
        <translation>Free Internet left</translation>
    </message>
    <message>
        <source>0.0</source>
        <translation>0.0</translation>
    </message>
    <message>
        <source>Остаток денег</source>
        <translation>Money left</translation>
    </message>
    <message>
        <source>Трафик</source>
        <translation>Traffic</translation>
    </message>
    <message>
        <source>за сессию</source>
        <translation>this session</translation>
    </message>
    <message>
        <source>за месяц</source>
        <translation>this month</translation>
    </message>
    <message>
        <source>Остаток предоплаченного трафика</source>
        <translation>Prepaid traffic left</translation>
    </message>
    <message>
        <source>Bind failed!
Возможно уже запущена копия Zelvaro!</source>
        <translation>Bind failed!
Another copy of Zelvaro may be running!</translation>
    </message>
    <message>
        <source>Подключится</source>
        <translation>Connect</translation>
    </message>
    <message>
        <source>Восстановить</source>
        <translation>Restore</translation>
    </message>
    <message>
        <source>Выход</source>
        <translation>Exit</translation>
    </message>
    <message>
        <source>Отключиться</source>
        <translation>Disconnect</translation>
    </message>
    <message>
        <source>Подключен</source>
        <translation>Connected</translation>
    </message>
    <message>
        <source>Расход</source>
        <translation>Spending</translation>
    </message>
</context>
<context>
    <name>TMsgForm</name>
    <message>
        <source>Сообщение</source>
        <translation>Message</translation>
    </message>
    <message>
        <source>Отправлено</source>
        <translation>Sent</translation>
    </message>
    <message>
        <source>Получено</source>
        <translation>Received</translation>
    </message>
    <message>
        <source>Закрыть</source>
        <translation>Close</translation>
    </message>
    <message>
        <source>Закрыть (%1) сек.</source>
        <translation>Close (%1) s</translation>
    </message>
</context>
<context>
    <name>TOptionsForm</name>
    <message>
        <source>Настройки</source>
        <translation>Settings</translation>
    </message>
    <message>
        <source> Адрес сервера </source>
        <translation> Server address </translation>
    </message>
    <message>
        <source>IP</source>
        <translation>IP</translation>
    </message>
    <message>
        <source>Порт</source>
        <translation>Port</translation>
    </message>
    <message>
        <source> Отображение статистики</source>
        <translation> Statistics display</translation>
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
        <translation>Floating</translation>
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
        <translation> Warning &quot;Low money&quot; </translation>
    </message>
    <message>
        <source>Мигать иконкой</source>
        <translation>Blink the icon</translation>
    </message>
    <message>
        <source>если денег меньше</source>
        <translation>if money is below</translation>
    </message>
    <message>
        <source>0.0</source>
        <translation>0.0</translation>
    </message>
    <message>
        <source>Прочее</source>
        <translation>Other</translation>
    </message>
    <message>
        <source>Автоподключение</source>
        <translation>Connect at start</translation>
    </message>
    <message>
        <source>Сохранить пароль</source>
        <translation>Save password</translation>
    </message>
    <message>
        <source>Переподключение</source>
        <translation>Reconnect</translation>
    </message>
    <message>
        <source>Привязать пароль к HDD</source>
        <translation>Bind password to HDD</translation>
    </message>
    <message>
        <source>Минимизировать при нажатии на</source>
        <translation>Minimize on pressing</translation>
    </message>
    <message>
        <source>Подсказка</source>
        <translation>Tooltip</translation>
    </message>
    <message>
        <source>Выводить подсказку по остатку денег</source>
        <translation>Show the money left in the tooltip</translation>
    </message>
    <message>
        <source>Выводить подсказку по трафику</source>
        <translation>Show the traffic in the tooltip</translation>
    </message>
    <message>
        <source>Подсказка по направлению</source>
        <translation>Tooltip for direction</translation>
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
        <translation>Invalid IP!</translation>
    </message>
</context>
<context>
    <name>TUpdateForm</name>
    <message>
        <source>Обновление</source>
        <translation>Update</translation>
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
        <translation>Spending</translation>
    </message>
    <message>
        <source>30 дней</source>
        <translation>30 days</translation>
    </message>
    <message>
        <source>90 дней</source>
        <translation>90 days</translation>
    </message>
    <message>
        <source>365 дней</source>
        <translation>365 days</translation>
    </message>
    <message>
        <source>Закрыть</source>
        <translation>Close</translation>
    </message>
    <message>
        <source>Недостаточно данных для прогноза</source>
        <translation>Not enough data for a forecast</translation>
    </message>
    <message>
        <source>Денег хватит примерно на %1 дн. (до %2)</source>
        <translation>The money lasts about %1 days (until %2)</translation>
    </message>
    <message>
        <source>Остаток денег</source>
        <translation>Money left</translation>
    </message>
</context>
</TS>
